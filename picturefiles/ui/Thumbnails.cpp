/*
 * Builds a modal dialog whose three text fields hold the thumbnail width, height and name pattern,
 * and which lends those texts out as settings. Typed characters pass the event filter before a
 * field sees them, and the close button runs checkEntries, which repairs bad entries in place and
 * keeps the dialog open. value and setValue reach the same fields through fieldFor without these
 * checks, so a loaded text can be one the keyboard would have refused. The fields are the only
 * store of the entries.
 */
#include "picturefiles/ui/Thumbnails.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/MessageBoxes.h"

namespace {

// Serves both as the dialog's helpContext property and as the argument of helpRequested, so the
// two cannot drift apart.
constexpr int HelpTopic = 27;

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

QLineEdit* makeField(QWidget* parent, const char* name, const QString& text) {
    auto* field = new QLineEdit(text, parent);
    field->setObjectName(QLatin1String(name));
    return field;
}

} // namespace

TThumbnailOptions::TThumbnailOptions(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("ThumbnailOptions"));
    setWindowTitle(QStringLiteral("Thumbnail-Optionen"));
    setModal(true);
    setProperty("helpContext", HelpTopic);

    auto* note = makeLabel(this, "Label1",
                           QStringLiteral("Hinweis: Thumbnails werden entsprechend den Vorgaben, "
                                          "in das gleiche Verzeichnis wie die geschützten Bilder "
                                          "gespeichert."));
    note->setWordWrap(true);

    m_width = makeField(this, "ThumbWidth", QStringLiteral("150"));
    m_height = makeField(this, "ThumbHeight", QStringLiteral("100"));
    m_prefix = makeField(this, "ThumbPrefix", QStringLiteral("%datei%_thumb"));

    auto* fields = new QGridLayout;
    fields->addWidget(makeLabel(this, "Label5", QStringLiteral("Breite")), 0, 0);
    fields->addWidget(m_width, 0, 1);
    fields->addWidget(makeLabel(this, "Label3", QStringLiteral("Höhe")), 1, 0);
    fields->addWidget(m_height, 1, 1);
    fields->addWidget(makeLabel(this, "Label6", QStringLiteral("Dateiname")), 2, 0);
    fields->addWidget(m_prefix, 2, 1);

    auto* close = new QPushButton(QStringLiteral("&Schließen"), this);
    close->setObjectName(QStringLiteral("Button1"));
    // Enter in a field presses the default button, so it runs the same checks as a click.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &TThumbnailOptions::Button1Click);

    auto* help = new QPushButton(QStringLiteral("&Hilfe"), this);
    help->setObjectName(QStringLiteral("Button2"));
    connect(help, &QPushButton::clicked, this, [this] { emit helpRequested(HelpTopic); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    buttons->addWidget(help);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addWidget(makeLabel(this, "Label2", QStringLiteral("Thumbnail-Maße")));
    layout->addLayout(fields);
    layout->addLayout(buttons);

    // Key presses go to the field that has the focus; without the filter installed on each one,
    // eventFilter would not see them.
    for (QLineEdit* field : {m_width, m_height, m_prefix})
        field->installEventFilter(this);
}

// Compares with the ASCII range because QChar::isDigit would also accept the digits of other
// scripts.
bool TThumbnailOptions::sizeKeyAllowed(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool TThumbnailOptions::prefixKeyAllowed(QChar c) {
    return sizeKeyAllowed(c) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('%') ||
           c == QLatin1Char('_');
}

// Returning true swallows the key, so the field never receives it: "-" typed into the width is
// dropped, while "%" in the name field goes on to QDialog's filter and then to the field.
bool TThumbnailOptions::eventFilter(QObject* watched, QEvent* event) {
    // The type test comes first, since only a key press may be cast to QKeyEvent below.
    if (event->type() == QEvent::KeyPress &&
        (watched == m_width || watched == m_height || watched == m_prefix)) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Keys without a character (arrows, Delete) and control characters such as
        // backspace and the paste shortcut go through; printable characters are filtered.
        if (text.size() == 1 && text[0].isPrint()) {
            const bool allowed =
                watched == m_prefix ? prefixKeyAllowed(text[0]) : sizeKeyAllowed(text[0]);
            if (!allowed)
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The two sizes are judged and reset as a pair: width "0" with height "200" becomes 150 x 100, and
// the valid 200 is lost. The name is checked separately, so one call can show two messages.
bool TThumbnailOptions::checkEntries() {
    bool passed = true;
    bool widthOk = false;
    bool heightOk = false;
    // toInt also reports failure for an empty text and for digits beyond the range of int, such as
    // "99999999999", which the key filter lets through.
    const int width = m_width->text().toInt(&widthOk);
    const int height = m_height->text().toInt(&heightOk);
    if (!widthOk || !heightOk || width <= 0 || height <= 0) {
        tessarin::showInformation(this, QStringLiteral("Festgelegte Breite oder Höhe für "
                                                       "Thumbnails ist nicht korrekt, "
                                                       "Thumbnailmaße werden korrigiert."));
        m_width->setText(QStringLiteral("150"));
        m_height->setText(QStringLiteral("100"));
        passed = false;
    }
    if (m_prefix->text().isEmpty()) {
        tessarin::showInformation(this, QStringLiteral("Thumbnaildateien muß festgelegt werden, "
                                                       "da sonst Fehler auftreten können. "
                                                       "Einstellungen werden korrigiert."));
        m_prefix->setText(QStringLiteral("%datei%_th"));
        passed = false;
    }
    return passed;
}

// After a correction the dialog stays open with the new texts in view; a second click then passes,
// as the texts put in meet the checks themselves.
void TThumbnailOptions::Button1Click() {
    if (checkEntries())
        accept();
}

// The owner is compared before the name, so an equal name under another owner still ends in the
// exception.
QLineEdit* TThumbnailOptions::fieldFor(const tessarin::SettingKey& key) const {
    if (key.owner == tessarin::SettingOwner::ThumbnailDialog) {
        if (!std::strcmp(key.key, "thumb.width"))
            return m_width;
        if (!std::strcmp(key.key, "thumb.height"))
            return m_height;
        if (!std::strcmp(key.key, "thumb.prefix"))
            return m_prefix;
    }
    throw std::logic_error(std::string("thumbnail dialog does not hold the setting ") + key.key);
}

// The settings file keeps the fields' texts as they stand, numbers or not, so they
// pass through here unchanged.
QVariant TThumbnailOptions::value(const tessarin::SettingKey& key) const {
    return fieldFor(key)->text();
}

// setText sends no key press and so bypasses the filter; a wrong text stays in the field until
// checkEntries runs.
void TThumbnailOptions::setValue(const tessarin::SettingKey& key, const QVariant& value) {
    fieldFor(key)->setText(value.toString());
}
