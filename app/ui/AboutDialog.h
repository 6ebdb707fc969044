#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

class QLabel;

namespace tessarin {

// The free memory as the program information window shows it: the number of
// kilobytes at least five characters wide, padded with leading blanks, then " KB".
// A negative number stands for an unknown amount.
QString freeMemoryText(qint64 kilobytes);

// MemAvailable from /proc/meminfo in kilobytes of 1024 bytes; -1 when it cannot be read.
qint64 availablePhysicalMemoryKB();
// The same from the text of a meminfo file.
qint64 memAvailableFromMeminfo(const QByteArray& meminfo);

} // namespace tessarin

// The program information window: product name, version, notices, links to the
// web site and the mail address, and the free memory, refreshed on every showing.
class TAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* parent = nullptr);

    static constexpr char HomepageUrl[] = "https://tessarin.example.org";
    static constexpr char MailAddress[] = "support@tessarin.example.org";

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_memory = nullptr;
};
