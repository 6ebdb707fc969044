#pragma once

#include <QDialog>

#include "settings/WatermarkSettings.h"

class QLineEdit;

// The thumbnail options dialog. Its fields hold the thumbnail size limits and the
// name pattern of the settings, as text.
class TThumbnailOptions : public QDialog, public tessarin::WatermarkSettings {
    Q_OBJECT

public:
    explicit TThumbnailOptions(QWidget* parent = nullptr);

    // "thumb.width", "thumb.height" and "thumb.prefix"; any other key throws
    // std::logic_error.
    QVariant value(const tessarin::SettingKey& key) const override;
    void setValue(const tessarin::SettingKey& key, const QVariant& value) override;

    // The close button: checks the entries, corrects wrong ones with a message, and
    // closes the dialog only when nothing had to be corrected.
    void Button1Click();
    // The checks of the close button; false when a field was corrected.
    bool checkEntries();

    // What the fields let a typed character through: the size fields digits only, the
    // name field "%", digits, ASCII letters and "_". Control characters (backspace,
    // the paste shortcut) always pass; pasted text is not filtered.
    static bool sizeKeyAllowed(QChar c);
    static bool prefixKeyAllowed(QChar c);

signals:
    // The help button asks for this help topic.
    void helpRequested(int topic);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* fieldFor(const tessarin::SettingKey& key) const;

    QLineEdit* m_width = nullptr;
    QLineEdit* m_height = nullptr;
    QLineEdit* m_prefix = nullptr;
};
