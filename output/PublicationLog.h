#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace tessarin {

// The publication log: with "mark.log" set, every written output appends one line to a CSV
// file, so that a copy found later (by a reverse image search, say) can be matched with the
// file it came from, its day and its identifier:
//
//   Zeitpunkt,Quelle,Ausgabe,SHA-256,Kennung,Laufende Nummer
//   2027-01-03T14:05:09+01:00,/fotos/Hafen.jpg,/fotos/©Hafen.jpg,3f2a...,TS-17,17
//
// The time is local with its offset (ISO 8601), the paths absolute, the SHA-256 of the
// output file's bytes in hexadecimal, the invisible mark's identifier (empty without the
// mark) and the running number after the picture. A new or empty file gets the header line
// first. Fields are quoted where CSV needs it; a field that a spreadsheet would take for a
// formula (beginning with "=", "+", "-" or "@") gets a leading "'"; control characters in a
// path become "?", so one output is always one line.
//
// Appending is safe beside other writers: the file is locked for the append, the line goes
// in with one write and is synced before the lock is released; a failure raises
// tessarin::Error (WriteFailed) with publicationLogText(file) and leaves the lines before.

struct PublicationEntry {
    QDateTime time;
    QString source;
    QString output;
    QByteArray sha256; // raw digest
    QString identifier;
    qint32 runningNumber = 0;
};

// The header line and the line of an entry, each ending in "\n".
QByteArray publicationLogHeader();
QByteArray publicationLogLine(const PublicationEntry& entry);

// The log file of a "mark.log" value: a relative name is taken in the program folder.
QString publicationLogFile(const QString& setting);

void appendPublicationLog(const QString& file, const PublicationEntry& entry);

// "Das Veröffentlichungsprotokoll <file> kann nicht geschrieben werden".
QString publicationLogText(const QString& file);

} // namespace tessarin
