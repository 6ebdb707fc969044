/*
 * Moves values between the settings record and an INI file, driven by the key tables. Readers
 * parse the file once, let readValue() fetch each key's value or default, and pass it to
 * setValue(), where MemorySettings applies ranges and radio groups. Writers load the existing
 * file, change their keys in memory through writeValue() and call save() once at the end.
 */
#include "settings/SettingsFile.h"

#include "settings/IniFile.h"

namespace tessarin {

namespace {

QString sectionOf(const SettingKey& key) {
    return QLatin1String(key.section);
}

QVariant readValue(const IniFile& ini, const SettingKey& key) {
    const QString section = sectionOf(key);
    const QString name = key.name();
    switch (key.type) {
    case SettingType::Boolean:
        return ini.readBool(section, name, key.defaultValue.toBool());
    case SettingType::Integer:
    case SettingType::Colour:
        // A margin goes into its field as text; the field's own check makes a number of it.
        if (key.readAsText)
            return ini.readString(section, name, QString::number(key.defaultValue.toInt()));
        return ini.readInteger(section, name, key.defaultValue.toInt());
    case SettingType::Text:
        return ini.readString(section, name, key.defaultValue.toString());
    case SettingType::Lines: {
        // value() tells a missing key from an empty one: the first gives the default lines, the
        // second an empty list.
        const auto v = ini.value(section, name);
        return v ? SplitLines(*v) : key.defaultValue.toStringList();
    }
    }
    return {};
}

void writeValue(IniFile& ini, const SettingKey& key, const WatermarkSettings& settings) {
    ini.writeString(sectionOf(key), key.name(), settingText(key, settings.value(key)));
}

bool isBlankLine(const QString& line) {
    for (const QChar c : line) {
        // An empty line counts as blank too; a no-break space (U+00A0) does not.
        if (c.unicode() > ' ')
            return false;
    }
    return true;
}

} // namespace

void ReadSettings(const QString& path, WatermarkSettings& settings) {
    const IniFile ini(path);
    for (const SettingKey& key : settingsTable()) {
        // Section "Settings" is left to the ordered loop below; "alwaysontop" is not in that
        // order, so this skip keeps it unread.
        if (qstrcmp(key.section, SettingsSection) != 0)
            settings.setValue(key, readValue(ini, key));
    }
    // Order decides between radio partners: in MemorySettings a switch read as on turns its
    // partners off and one read as off changes nothing, so with "saveas" and "saveasorg" both 1
    // the latter, read last, wins.
    for (const SettingKey* key : settingsReadOrder())
        settings.setValue(*key, readValue(ini, *key));
}

void WriteSettings(const QString& path, const WatermarkSettings& settings) {
    IniFile ini(path);
    for (const SettingKey& key : settingsTable())
        writeValue(ini, key, settings);
    ini.save();
}

void ReadAlwaysOnTop(const QString& path, WatermarkSettings& settings) {
    const IniFile ini(path);
    const SettingKey& key = setting("alwaysontop");
    settings.setValue(key, readValue(ini, key));
}

void WriteSaveSettingsFlag(const QString& path, const WatermarkSettings& settings) {
    IniFile ini(path);
    writeValue(ini, setting("savesettings"), settings);
    ini.save();
}

void ReadWizardSettings(const QString& path, WatermarkSettings& settings) {
    const IniFile ini(path);
    for (const SettingKey& key : wizardTable())
        settings.setValue(key, readValue(ini, key));
}

void WriteWizardSettings(const QString& path, const WatermarkSettings& settings) {
    IniFile ini(path);
    for (const SettingKey& key : wizardTable())
        writeValue(ini, key, settings);
    ini.save();
}

QString JoinLines(const QStringList& lines) {
    QString text;
    for (const QString& line : lines)
        text += line + QLatin1String(LineBreakMarker);
    return text;
}

QStringList SplitLines(const QString& text) {
    QStringList lines;
    const QLatin1String marker(LineBreakMarker);
    qsizetype from = 0;
    // In "a*lbreak*b*lbreak*" the 8-character marker is found at 1 and 10; the scan then stands at
    // 18, the text's end, so no empty line follows.
    while (from < text.size()) {
        const qsizetype at = text.indexOf(marker, from, Qt::CaseSensitive);
        if (at < 0) {
            lines.append(text.mid(from));
            break;
        }
        lines.append(text.mid(from, at - from));
        from = at + marker.size();
    }
    // Only one blank line goes: "a", "", "" joined and split again gives "a", "".
    if (!lines.isEmpty() && isBlankLine(lines.last()))
        lines.removeLast();
    return lines;
}

QString runningNumberNotStorableText(const QString& path, const QString& reason) {
    // Both arguments go in at once, so a "%2" inside the path stays as it is.
    return QStringLiteral("Die laufende Nummer kann nicht in der Konfiguration \"%1\" gespeichert "
                          "werden (%2). Der Lauf beginnt nicht.")
        .arg(path, reason);
}

QString runningNumberNotStoredText(const QString& path, const QString& reason) {
    return QStringLiteral("Die laufende Nummer konnte nicht in der Konfiguration \"%1\" "
                          "gespeichert werden (%2). Der Lauf endet hier, damit keine Nummer "
                          "zweimal vergeben wird.")
        .arg(path, reason);
}

} // namespace tessarin
