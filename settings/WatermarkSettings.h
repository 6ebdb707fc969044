#pragma once

#include <vector>

#include <QString>
#include <QStringList>
#include <QVariant>

namespace tessarin {

// The settings record: every setting under its key in the settings file, with its
// type, default and the window whose controls hold it.
//
// There is no settings object that could go stale: the desktop program keeps the
// values in its controls and implements WatermarkSettings over them; the
// command-line tool and the tests use MemorySettings. Everything that needs a
// setting asks the WatermarkSettings it is given at the moment of use.

enum class SettingType {
    Boolean, // bool; "1"/"0" in the file
    Integer, // int (32-bit signed); decimal, "$" or "0x" hexadecimal when read
    Colour,  // int, 0x00BBGGRR with red in the low byte
    Text,    // QString, one line
    Lines,   // QStringList, stored with JoinLines/SplitLines
};

// The window whose controls hold a setting.
enum class SettingOwner {
    MainWindow,
    PreviewWindow,
    VerifyWindow,
    MetainfoWindow,
    HistogrammWindow,
    JpegDialog,
    ThumbnailDialog,
    Wizard,
};

struct SettingKey {
    const char* section;
    const char* key;
    SettingType type;
    SettingOwner owner;
    QVariant defaultValue; // bool, int, QString or QStringList by type
    // For list choices, track bars and spins: the range the control can hold.
    // minimum > maximum means no range.
    int minimum = 1;
    int maximum = 0;
    // Margins: written as the spin's number but read as text into the spin's
    // field, whose change handler then validates it (letters give 0).
    bool readAsText = false;
    // Radio buttons of one group share a number (0: no group).
    int radioGroup = 0;

    bool hasRange() const { return minimum <= maximum; }
    QString name() const { return QString::fromLatin1(key); }
};

inline const char* const MainWindowSection = "MainWindow Section";
inline const char* const PreviewWindowSection = "PreviewWindow Section";
inline const char* const VerifyWindowSection = "VerifyWindow Section";
inline const char* const MetainfoWindowSection = "MetainfoWindow Section";
inline const char* const HistogrammWindowSection = "HistogrammWindow Section";
inline const char* const SettingsSection = "Settings";
inline const char* const WizardSection = "Wizard Section";
// The further outputs of every picture: sections "Output 1 Section" to "Output 9 Section".
inline constexpr int ExtraOutputCount = 9;
// The default of "jpeg.lossless.maketables": on, a source whose Huffman tables can take the
// watermark's blocks neither as they are nor extended is written with tables made for it
// (the road stays lossless, the output differs from what the usual encoder writes); off, the
// usual encoder writes it.
inline constexpr bool LosslessMakeTablesDefault = false;
// The section of further output n (1 to ExtraOutputCount); another n is a programming error
// (throws std::logic_error).
const char* extraOutputSection(int n);

// The window sections and section "Settings", in the order WriteSettings writes them.
const std::vector<SettingKey>& settingsTable();
// Section "Settings" in the order ReadSettings reads it (window sections read in
// table order before it). "alwaysontop" is not among them: ReadAlwaysOnTop reads it.
const std::vector<const SettingKey*>& settingsReadOrder();
// The "Wizard Section", in the order of writing and reading.
const std::vector<SettingKey>& wizardTable();

// Looks a key up by section and name (ASCII case ignored); nullptr when unknown.
const SettingKey* findSetting(const QString& section, const QString& key);
// As findSetting, but an unknown key is a programming error (throws std::logic_error).
const SettingKey& setting(const char* section, const char* key);
// A key of section "Settings".
const SettingKey& setting(const char* key);

// The live settings. value() gives bool, int, QString or QStringList by the key's
// type. setValue() behaves as setting the control would: a value out of range is
// brought into it, a margin text that is not a number gives 0, switching a radio
// button on switches its partners off, and switching the selected one off is
// ignored (one of a group is always on).
class WatermarkSettings {
public:
    virtual ~WatermarkSettings() = default;
    virtual QVariant value(const SettingKey& key) const = 0;
    virtual void setValue(const SettingKey& key, const QVariant& value) = 0;

    // Shorthands for keys of section "Settings".
    bool boolean(const char* key) const;
    int integer(const char* key) const;
    QString text(const char* key) const;
    QStringList lines(const char* key) const;
};

// The settings record kept in memory, starting from the defaults.
class MemorySettings : public WatermarkSettings {
public:
    MemorySettings();
    QVariant value(const SettingKey& key) const override;
    void setValue(const SettingKey& key, const QVariant& value) override;

private:
    std::vector<QVariant> m_values; // settingsTable() entries, then wizardTable() entries
    int indexOf(const SettingKey& key) const;
};

// The running number "lfdnr" of the settings for the time of one step: read when made,
// written back when it goes, also when the step ends by an error, since the numbers it
// used are used.
class RunningNumber {
public:
    explicit RunningNumber(WatermarkSettings& settings);
    ~RunningNumber();
    RunningNumber(const RunningNumber&) = delete;
    RunningNumber& operator=(const RunningNumber&) = delete;
    qint32& value() { return m_value; }

private:
    WatermarkSettings& m_settings;
    qint32 m_value;
};

// What a control makes of a value given to it; shared by MemorySettings and the
// desktop program's controls so both agree.
//
// A margin or frame width field: the text read as a decimal integer, else 0;
// then brought into the spin's range.
int spinValueFromText(const QString& text, int minimum, int maximum);
// A value for a list choice, track bar or spin: brought into [minimum, maximum].
int clampToRange(int value, int minimum, int maximum);

// The value as the settings writer writes it into the file ("1"/"0", decimal,
// the text, or JoinLines of the lines), before the file's own quoting.
QString settingText(const SettingKey& key, const QVariant& value);

} // namespace tessarin
