/*
 * Builds the German first-start form in code, reads its fields into a FirstStepsChoices and runs
 * it modally. The constructor creates the fields with their defaults, the two browse slots fill
 * the path fields through runFileDialog, and choices() takes a snapshot of whatever the fields
 * hold. Nothing is stored or applied here: a caller runs runFirstStepsDialog, and on true reads
 * choices() while the dialog still exists. The only state outside a dialog object is the installed
 * hook, which stands in for the modal loop.
 */
#include "app/ui/FirstStepsDialog.h"

#include <utility>

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/ui/FileDialogs.h"
#include "core/ui/Help.h"
#include "settings/ui/WindowGeometry.h"

namespace tessarin {

namespace {

// Literals with umlauts or typographic quotes must pass through here: "ü" is two bytes in UTF-8
// and would turn into two wrong characters if read as Latin-1.
QString u(const char* text) {
    return QString::fromUtf8(text);
}

// Returns a reference to the one static object, so that setFirstStepsHook can assign through it
// and runFirstStepsDialog sees the change.
FirstStepsHook& hook() {
    static FirstStepsHook current;
    return current;
}

// The name is read as Latin-1 and so must stay ASCII, while the hint may hold umlauts. The parent
// owns the button; connecting it is left to the caller.
QPushButton* browseButton(QWidget* parent, const char* name, const char* hint) {
    auto* button = new QPushButton(QStringLiteral("..."), parent);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(u(hint));
    button->setFixedWidth(28);
    return button;
}

} // namespace

// The placeholders stay in the text unexpanded. simplified() also collapses inner blanks, so "
// Erika   Mustermann " gives "%(c)% %JAHR% Erika Mustermann"; a blank name gives the line without
// a trailing space.
QString firstStepsCopyrightLine(const QString& name) {
    const QString trimmed = name.simplified();
    return trimmed.isEmpty() ? QStringLiteral("%(c)% %JAHR%")
                             : QStringLiteral("%(c)% %JAHR% ") + trimmed;
}

FirstStepsDialog::FirstStepsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FirstStepsDialog"));
    setWindowTitle(u("Erste Schritte"));
    setHelpContext(this, 2);
    auto* column = new QVBoxLayout(this);
    auto* intro = new QLabel(u("Willkommen! Mit diesen Angaben schützt Tessarin Ihre Bilder "
                               "gleich sinnvoll. Alles lässt sich später auf den Seiten des "
                               "Hauptfensters ändern."),
                             this);
    intro->setWordWrap(true);
    column->addWidget(intro);

    auto* form = new QFormLayout;
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("FirstStepsName"));
    m_name->setPlaceholderText(u("z. B. Erika Mustermann"));
    m_name->setToolTip(u("erscheint im Copyright-Vermerk „© Jahr Name“ und im unsichtbaren "
                         "JPEG-Kommentar"));
    form->addRow(u("Ihr &Name:"), m_name);

    auto* logoRow = new QHBoxLayout;
    m_logo = new QLineEdit(this);
    m_logo->setObjectName(QStringLiteral("FirstStepsLogo"));
    m_logo->setPlaceholderText(u("kein Logo"));
    m_logo->setToolTip(u("eine Grafik (etwa ein PNG-Logo) als zusätzliches Wasserzeichen; "
                         "leer lassen für keines"));
    QPushButton* logoButton = browseButton(this, "FirstStepsLogoButton", "Logo auswählen");
    connect(logoButton, &QPushButton::clicked, this, &FirstStepsDialog::chooseLogo);
    logoRow->addWidget(m_logo, 1);
    logoRow->addWidget(logoButton);
    // This row's field is a layout, for which addRow sets no buddy as it does for the name field.
    // Without setBuddy the label's Alt+L would not reach the line edit.
    auto* logoLabel = new QLabel(u("&Logo (optional):"), this);
    logoLabel->setBuddy(m_logo);
    form->addRow(logoLabel, logoRow);

    // The group is exclusive, so checking one button clears the other; that is why choices() needs
    // to read only m_jpeg.
    auto* formats = new QButtonGroup(this);
    m_original = new QRadioButton(u("wie Original"), this);
    m_original->setObjectName(QStringLiteral("FirstStepsOriginal"));
    m_original->setToolTip(u("jedes Bild behält sein Format"));
    m_jpeg = new QRadioButton(u("JPEG, Qualität 90"), this);
    m_jpeg->setObjectName(QStringLiteral("FirstStepsJpeg"));
    m_jpeg->setToolTip(u("jedes Bild wird als JPEG-Datei in guter Qualität gespeichert"));
    formats->addButton(m_original);
    formats->addButton(m_jpeg);
    m_original->setChecked(true);
    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(m_original);
    formatRow->addWidget(m_jpeg);
    formatRow->addStretch();
    form->addRow(u("Ausgabe:"), formatRow);

    auto* folderRow = new QHBoxLayout;
    m_folder = new QLineEdit(this);
    m_folder->setObjectName(QStringLiteral("FirstStepsFolder"));
    m_folder->setPlaceholderText(u("neben dem Original"));
    m_folder->setToolTip(u("das Verzeichnis der geschützten Bilder; leer: neben dem Original"));
    QPushButton* folderButton =
        browseButton(this, "FirstStepsFolderButton", "Ausgabeverzeichnis auswählen");
    connect(folderButton, &QPushButton::clicked, this, &FirstStepsDialog::chooseFolder);
    folderRow->addWidget(m_folder, 1);
    folderRow->addWidget(folderButton);
    auto* folderLabel = new QLabel(u("Ausgabe&verzeichnis:"), this);
    folderLabel->setBuddy(m_folder);
    form->addRow(folderLabel, folderRow);
    column->addLayout(form);

    m_relative = new QCheckBox(u("Größe des Wasserzeichens relativ zum Bild"), this);
    m_relative->setObjectName(QStringLiteral("FirstStepsRelative"));
    m_relative->setToolTip(u("Text und Logo wachsen mit dem Bild, statt fester Punkte"));
    // Agrees with the default of relativeSize in FirstStepsChoices, as the checked m_original does
    // with jpeg = false; change them together.
    m_relative->setChecked(true);
    column->addWidget(m_relative);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(u("&Übernehmen"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("FirstStepsOk"));
    // Enter in a line edit presses the default button, so the form can be accepted straight from a
    // field.
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(u("Abbrechen"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("FirstStepsCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    m_name->setFocus();
}

// Paths are only trimmed, not simplified like the name, because a run of blanks inside a path can
// be part of a real file name. Typed paths are not checked for existence.
FirstStepsChoices FirstStepsDialog::choices() const {
    FirstStepsChoices c;
    c.name = m_name->text().simplified();
    c.logo = m_logo->text().trimmed();
    c.jpeg = m_jpeg->isChecked();
    c.outputFolder = m_folder->text().trimmed();
    c.relativeSize = m_relative->isChecked();
    return c;
}

void FirstStepsDialog::chooseLogo() {
    QFileDialog dialog(this, u("Logo auswählen"));
    dialog.setObjectName(QStringLiteral("FirstStepsLogoDialog"));
    // Qt wants this option set before the other dialog properties, so it comes ahead of mode,
    // filters and folder.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({u("Grafiken (*.png *.gif *.jpg *.jpeg *.bmp *.tif *.tiff *.webp "
                             "*.avif *.heic *.heif)"),
                           u("Alle Dateien (*)")});
    // Starts in the folder that holds the current logo: "/home/a/logo.png" opens "/home/a". A
    // relative path is resolved against the working directory.
    dialog.setDirectory(m_logo->text().isEmpty() ? picturesFolder()
                                                 : QFileInfo(m_logo->text()).absolutePath());
    const QString chosen = runFileDialog(dialog);
    // An empty answer means cancel and leaves the earlier entry in place.
    if (!chosen.isEmpty())
        m_logo->setText(chosen);
}

void FirstStepsDialog::chooseFolder() {
    QFileDialog dialog(this, u("Ausgabeverzeichnis auswählen"));
    dialog.setObjectName(QStringLiteral("FirstStepsFolderDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    // The field already names a folder, so it is used whole; taking absolutePath() as for the logo
    // would open its parent.
    dialog.setDirectory(m_folder->text().isEmpty() ? picturesFolder() : m_folder->text());
    const QString chosen = runFileDialog(dialog);
    if (!chosen.isEmpty())
        m_folder->setText(chosen);
}

// Spontaneous show events come from the window system, for instance on restoring a minimised
// window, and must not pull a dialog the user has moved back to the middle. For a 1920x1040 area
// at the origin and a 400x300 dialog, the move goes to (959,519) - (199,149) = (760,370).
void FirstStepsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    // In the middle of the screen: it comes before anything else is done.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    placeForShowing(this);
}

void setFirstStepsHook(FirstStepsHook newHook) {
    hook() = std::move(newHook);
}

// With a hook installed exec() is never entered, and the hook's answer counts as the button
// pressed. Either way the dialog stays the caller's, with its fields still readable.
bool runFirstStepsDialog(FirstStepsDialog& dialog) {
    if (hook())
        return hook()(dialog);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace tessarin
