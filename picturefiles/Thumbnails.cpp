/*
 * Builds a modal dialog with three text fields and lets other code read and write those fields as
 * settings. The constructor creates the widgets, wires the two buttons and stacks the layouts.
 * value and setValue both go through fieldFor, which turns a setting key into its line edit, so
 * the texts live in the widgets and no second copy has to be kept in step.
 */
#include "picturefiles/Thumbnails.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One constant feeds both the helpContext property and the signal's argument, so the two cannot
// drift apart.
constexpr int HelpTopic = 27;

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// The parent owns the field and deletes it, so the raw pointers kept by the dialog need no
// cleanup.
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

    // These texts stand until setValue replaces them.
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
    close->setDefault(true);
    // Accepting only closes the dialog: no text is checked or copied here, and value can still be
    // called afterwards.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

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
}

// Never returns null, so callers dereference the result unchecked. The owner is compared before
// the name, so a key "thumb.width" of another owner throws too. The name must be a terminated
// string, as strcmp and the error text both read it.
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

// The variant is stored as text: an integer 200 becomes "200", and an invalid variant empties the
// field.
void TThumbnailOptions::setValue(const tessarin::SettingKey& key, const QVariant& value) {
    fieldFor(key)->setText(value.toString());
}
