// The output page's tabs for the size and look of the output and for the further outputs of
// every picture, with the keys their controls hold.
#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/ui/CopyRightPicMain.h"
#include "app/ui/PageWidgets.h"
#include "core/ui/Help.h"
#include "output/OutputPlan.h"
#include "picturefiles/PictureFormats.h"
#include "watermark/ExportResize.h"

using namespace tessarin;

namespace {

// The help topic of the size and look of the output, and that of the further outputs.
constexpr int OutputSizeHelp = 75;
constexpr int FurtherOutputsHelp = 76;

using pages::named;
using pages::u;

// The label starts without a parent; adding it to a grid that is installed on a widget hands it to
// that widget. The buddy has to exist already, so every control is created before its label.
QLabel* label(const char* text, QWidget* buddy) {
    auto* l = new QLabel(u(text));
    l->setBuddy(buddy);
    return l;
}

// Passing parent to the constructor installs the grid as its layout, so each widget added later
// becomes a child of parent and is deleted with it.
QGridLayout* compactGrid(QWidget* parent) {
    auto* grid = new QGridLayout(parent);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    return grid;
}

// The entries of "resize.mode", in its order.
const char* const ModeEntries[ResizeModeCount] = {"Originalgröße",
                                                  "lange Seite",
                                                  "kurze Seite",
                                                  "Breite",
                                                  "Höhe",
                                                  "in Rahmen (ganz)",
                                                  "Rahmen füllen (Ausschnitt)"};
// The entries of "resize.filter", in the order of the resampling filters.
const char* const FilterEntries[ResampleFilterCount] = {
    "Box", "Dreieck", "Hermite", "Glocke", "B-Spline", "Lanczos 3", "Mitchell"};

// The position of an entry is the value that gets stored for the key, so reordering the entries
// would change the meaning of configurations already written. The array must hold at least count
// strings.
QComboBox* choice(const char* name, const char* const* entries, int count, const char* hint) {
    auto* box = named(new QComboBox, name, hint);
    for (int i = 0; i < count; ++i)
        box->addItem(u(entries[i]));
    return box;
}

// The range has to be set before the value: a new QSpinBox ends at 99 and would cut a start value
// such as 2048 down to that. Values set later are limited in the same way, so 0 shows as 1.
QSpinBox* pixels(const char* name, int value, const char* hint) {
    auto* box = named(new QSpinBox, name, hint);
    box->setRange(1, 60000);
    box->setValue(value);
    box->setSuffix(u(" px"));
    return box;
}

// Formats with a negative saveFormatEntry are left out and the rest sorted by that number, so
// formats numbered 2, -1, 0 and 1 give a list of three in the order 0, 1, 2. The list position
// serves as the value of "saveformat", which matches saveFormatEntry as long as the numbers run
// from 0 without gaps or repeats.
QStringList saveFormatEntries() {
    std::vector<const PictureFormat*> entries;
    for (const PictureFormat& format : pictureFormats())
        if (format.saveFormatEntry >= 0)
            entries.push_back(&format);
    std::sort(entries.begin(), entries.end(), [](const PictureFormat* a, const PictureFormat* b) {
        return a->saveFormatEntry < b->saveFormatEntry;
    });
    QStringList texts;
    for (const PictureFormat* format : entries)
        texts << QLatin1String(format->text);
    return texts;
}

// The keys of a further output's section that its editor shows.
const char* const FurtherKeys[] = {
    "resize.mode",   "resize.size", "resize.boxwidth", "resize.boxheight", "resize.enlarge",
    "resize.filter", "saveformat",  "jpegcomression",  "suffix",           "folder"};

// What a further output's list row holds: its keys' values (beside "enabled", the row's tick).
constexpr int ValuesRole = Qt::UserRole + 1;

} // namespace

// Disabling keeps the numbers in the fields, so going from "Breite" to "Originalgröße" and back
// finds the same pixels again. Mode 2, for example, leaves size, enlarge and filter usable and
// greys out both box fields. The limits 4 and 5 follow the order of ModeEntries and have to move
// with it.
void TForm1::SizeControls::enableByMode() const {
    const int m = mode->currentIndex();
    size->setEnabled(m >= 1 && m <= 4);
    boxWidth->setEnabled(m >= 5);
    boxHeight->setEnabled(m >= 5);
    enlarge->setEnabled(m != 0);
    filter->setEnabled(m != 0);
}

namespace {

// Lays the size controls out in grid from row on; gives the next free row.
int addSizeControls(QGridLayout* grid, int row, const TForm1::SizeControls& c) {
    // Uses three rows and the columns 0 to 3; the mode and filter boxes span columns 1 and 2,
    // which the row between them splits into the box width and the "x". Rows added below should
    // keep to the same four columns.
    grid->addWidget(label("Größe:", c.mode), row, 0);
    grid->addWidget(c.mode, row, 1, 1, 2);
    grid->addWidget(c.size, row, 3);
    grid->addWidget(label("Rahmen:", c.boxWidth), row + 1, 0);
    grid->addWidget(c.boxWidth, row + 1, 1);
    grid->addWidget(label("x", c.boxHeight), row + 1, 2, Qt::AlignCenter);
    grid->addWidget(c.boxHeight, row + 1, 3);
    grid->addWidget(label("Filter:", c.filter), row + 2, 0);
    grid->addWidget(c.filter, row + 2, 1, 1, 2);
    grid->addWidget(c.enlarge, row + 2, 3);
    return row + 3;
}

// The prefix keeps the object names of the two sets apart, "ResizeMode" and "FurtherMode" for
// instance. Each joined name is a temporary that ends with its statement, so the helpers may use
// the pointer during the call but must not keep it. The controls have no parent until
// addSizeControls puts them into a grid.
TForm1::SizeControls makeSizeControls(const char* prefix) {
    const QByteArray p(prefix);
    TForm1::SizeControls c;
    c.mode = choice(p + "Mode", ModeEntries, ResizeModeCount,
                    "bringt die Ausgabe auf eine Größe, bevor das Wasserzeichen eingefügt wird: "
                    "Größen, Ränder und Positionen des Wasserzeichens gelten für die Ausgabe");
    c.size = pixels(p + "Size", 2048,
                    "Länge der gewählten Seite in Pixel; die andere folgt "
                    "dem Seitenverhältnis");
    c.boxWidth = pixels(p + "BoxWidth", 1080, "Breite des Rahmens in Pixel");
    c.boxHeight = pixels(p + "BoxHeight", 1350, "Höhe des Rahmens in Pixel");
    c.enlarge = named(new QCheckBox(u("vergrößern")), p + "Enlarge",
                      "auch kleinere Bilder auf die Größe bringen; sonst behalten sie ihre Größe");
    c.filter = choice(p + "Filter", FilterEntries, ResampleFilterCount,
                      "Filter der Größenänderung in linearem Licht; Lanczos 3 ist für das "
                      "Verkleinern am besten");
    // The filter's constant is used as the list index, which is why FilterEntries must stay in the
    // order of the filter constants.
    c.filter->setCurrentIndex(Lanczos3Filter);
    return c;
}

} // namespace

// Has to run before bindOutputSizeKeys, which takes the control pointers made here. The tab is
// returned without a parent, so the caller has to place it.
QWidget* TForm1::createOutputSizeTab() {
    auto* tab = named(new QWidget, "OutputSize");
    setHelpContext(tab, OutputSizeHelp);
    auto* grid = compactGrid(tab);
    m_outputSize = std::make_unique<SizeControls>(makeSizeControls("Resize"));
    // The size controls fill rows 0 to 2, so row is 3 here: sharpening takes rows 3 and 4, the
    // size label row 5, and the empty row 6 takes up the spare height.
    int row = addSizeControls(grid, 0, *m_outputSize);

    m_sharpenAmount = named(new QSpinBox, "SharpenAmount",
                            "schärft die Ausgabe nach der Größenänderung (unscharf maskieren, "
                            "nur die Helligkeit); 0 schaltet das Schärfen aus");
    m_sharpenAmount->setRange(0, 500);
    m_sharpenAmount->setSuffix(u(" %"));
    m_sharpenRadius = named(new QDoubleSpinBox, "SharpenRadius",
                            "Radius des Schärfens in Pixel: klein für feine Details");
    // One decimal matches how the key is kept, as whole tenths of a pixel; a finer step would be
    // lost when the configuration is written.
    m_sharpenRadius->setDecimals(1);
    m_sharpenRadius->setRange(0.1, 10.0);
    m_sharpenRadius->setSingleStep(0.1);
    m_sharpenRadius->setValue(1.0);
    m_sharpenRadius->setSuffix(u(" px"));
    m_sharpenThreshold = named(new QSpinBox, "SharpenThreshold",
                               "kleinere Helligkeitsunterschiede als dieser Schwellwert bleiben "
                               "ungeschärft, damit Flächen und Rauschen ruhig bleiben");
    m_sharpenThreshold->setRange(0, 255);
    grid->addWidget(label("Schärfen:", m_sharpenAmount), row, 0);
    grid->addWidget(m_sharpenAmount, row, 1);
    grid->addWidget(label("Radius:", m_sharpenRadius), row, 2, Qt::AlignRight);
    grid->addWidget(m_sharpenRadius, row, 3);
    grid->addWidget(label("Schwellwert:", m_sharpenThreshold), row + 1, 2, Qt::AlignRight);
    grid->addWidget(m_sharpenThreshold, row + 1, 3);
    m_outputSizeLabel = named(new QLabel, "OutputSizeLabel",
                              "Größe der Ausgabe des geöffneten Bildes mit diesen Einstellungen");
    m_outputSizeLabel->setWordWrap(true);
    grid->addWidget(m_outputSizeLabel, row + 2, 0, 1, 4);
    grid->setRowStretch(row + 3, 1);
    grid->setColumnStretch(1, 1);

    // The signals pass different arguments, which Qt drops for a lambda that takes none, so one
    // handler serves them all.
    const auto changed = [this] {
        m_outputSize->enableByMode();
        showOutputSize();
    };
    connect(m_outputSize->mode, &QComboBox::currentIndexChanged, this, changed);
    for (QSpinBox* box : {m_outputSize->size, m_outputSize->boxWidth, m_outputSize->boxHeight})
        connect(box, &QSpinBox::valueChanged, this, changed);
    connect(m_outputSize->enlarge, &QCheckBox::toggled, this, changed);
    // The label depends on the picture as well as on the controls, so another working picture has
    // to refresh it too.
    connect(&m_workingPicture, &WorkingPicture::changed, this, [this] { showOutputSize(); });
    // Brings the enabled state and the label in line with the start values, as no signal has fired
    // since the connections were made. While no picture is open this writes the placeholder text
    // and reads no keys.
    changed();
    return tab;
}

void TForm1::showOutputSize() {
    // The label is null until its tab has been built; a call before that does nothing.
    if (!m_outputSizeLabel)
        return;
    const QString path = m_workingPicture.path();
    if (path.isEmpty()) {
        m_outputSizeLabel->setText(u("Ausgabe: (kein Bild geöffnet)"));
        return;
    }
    try {
        const QSize source = m_workingPicture.picture().size();
        // The options are read through this window's own value(), so the label reflects what the
        // controls show now, not what the configuration file holds. With "lange Seite" at 2048, a
        // picture of 4000 x 3000 pixels comes to 2048 x 1536.
        const QSize output =
            resizeGeometry(source, readResizeOptions(*this, SettingsSection)).output();
        m_outputSizeLabel->setText(u("Ausgabe: %1 x %2 Pixel (Bild: %3 x %4)")
                                       .arg(output.width())
                                       .arg(output.height())
                                       .arg(source.width())
                                       .arg(source.height()));
    } catch (const std::exception&) {
        // An exception must not leave a slot that Qt calls, so every std::exception from the
        // picture, the options or the geometry ends here with the same text.
        m_outputSizeLabel->setText(u("Ausgabe: zu groß, wird nicht gespeichert"));
    }
}

// The list rows hold the data and the controls below edit the selected row. Selecting a row runs
// showFurtherOutput, which fills the controls; editing one runs storeFurtherOutput, which writes
// them all back. The rows are therefore filled first, the signals connected next and a row
// selected last.
QWidget* TForm1::createFurtherOutputsTab() {
    auto* tab = named(new QWidget, "FurtherOutputs");
    setHelpContext(tab, FurtherOutputsHelp);
    auto* grid = compactGrid(tab);
    m_furtherList = named(new QListWidget, "FurtherOutputsList",
                          "weitere Ausgaben jedes Bildes: angehakte werden neben der "
                          "Hauptausgabe geschrieben, jede mit eigener Größe und eigenem Format");
    const QStringList formats = saveFormatEntries();
    // Outputs are numbered from 1, as in their configuration sections, while list rows count from
    // 0: output n is row n - 1 throughout.
    for (int n = 1; n <= ExtraOutputCount; ++n) {
        auto* item = new QListWidgetItem(m_furtherList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Setting a check state is what makes the tick box appear.
        item->setCheckState(Qt::Unchecked);
        // Every key starts with its section's default, so reading a row never meets a missing
        // value, which would turn into 0 or an empty text.
        QVariantMap values;
        for (const char* key : FurtherKeys)
            values.insert(QLatin1String(key), setting(extraOutputSection(n), key).defaultValue);
        item->setData(ValuesRole, values);
    }
    // Room for about four lines: a font 16 pixels high gives 16 * 4 + 8 = 72 pixels. Further rows
    // scroll.
    m_furtherList->setMaximumHeight(m_furtherList->fontMetrics().height() * 4 + 8);
    grid->addWidget(m_furtherList, 0, 0, 1, 4);

    m_furtherSize = std::make_unique<SizeControls>(makeSizeControls("Further"));
    int row = addSizeControls(grid, 1, *m_furtherSize);
    m_furtherFormat = named(new QComboBox, "FurtherFormat", "Dateiformat dieser Ausgabe");
    // Filling the empty box selects its first entry and emits a change, which goes unheard because
    // the connections come later.
    m_furtherFormat->addItems(formats);
    m_furtherQuality = named(new QSpinBox, "FurtherQuality",
                             "JPEG-Qualität dieser Ausgabe (auch für WebP und AVIF)");
    m_furtherQuality->setRange(1, 100);
    grid->addWidget(label("Format:", m_furtherFormat), row, 0);
    grid->addWidget(m_furtherFormat, row, 1);
    grid->addWidget(label("Qualität:", m_furtherQuality), row, 2, Qt::AlignRight);
    grid->addWidget(m_furtherQuality, row, 3);
    m_furtherSuffix = named(new QLineEdit, "FurtherSuffix",
                            "Zusatz zum Namen der Hauptausgabe vor der Endung, z. B. _web");
    m_furtherFolder = named(new QLineEdit, "FurtherFolder",
                            "Unterordner des Ausgabeordners für diese Ausgabe (leer: keiner)");
    grid->addWidget(label("Zusatz:", m_furtherSuffix), row + 1, 0);
    grid->addWidget(m_furtherSuffix, row + 1, 1);
    grid->addWidget(label("Ordner:", m_furtherFolder), row + 1, 2, Qt::AlignRight);
    grid->addWidget(m_furtherFolder, row + 1, 3);
    grid->setRowStretch(row + 2, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    for (int n = 1; n <= ExtraOutputCount; ++n)
        updateFurtherRow(n);
    // Without a selection the row is -1, which arrives as output 0 and is turned away by
    // showFurtherOutput.
    connect(m_furtherList, &QListWidget::currentRowChanged, this,
            [this](int row) { showFurtherOutput(row + 1); });
    const auto edited = [this] { storeFurtherOutput(); };
    connect(m_furtherSize->mode, &QComboBox::currentIndexChanged, this, edited);
    connect(m_furtherSize->filter, &QComboBox::currentIndexChanged, this, edited);
    connect(m_furtherFormat, &QComboBox::currentIndexChanged, this, edited);
    for (QSpinBox* box :
         {m_furtherSize->size, m_furtherSize->boxWidth, m_furtherSize->boxHeight, m_furtherQuality})
        connect(box, &QSpinBox::valueChanged, this, edited);
    connect(m_furtherSize->enlarge, &QCheckBox::toggled, this, edited);
    for (QLineEdit* field : {m_furtherSuffix, m_furtherFolder})
        connect(field, &QLineEdit::textChanged, this, edited);
    // Comes after the connections, so that the change of row loads output 1 into the controls.
    m_furtherList->setCurrentRow(0);
    return tab;
}

// n must lie between 1 and ExtraOutputCount and the tab must exist, as the item is used without a
// check. A key the row does not hold gives an invalid QVariant.
QVariant TForm1::furtherValue(int n, const char* key) const {
    const QListWidgetItem* item = m_furtherList->item(n - 1);
    // Compares the characters, since the key may come from any string literal or buffer.
    if (qstrcmp(key, "enabled") == 0)
        return item->checkState() == Qt::Checked;
    return item->data(ValuesRole).toMap().value(QLatin1String(key));
}

void TForm1::setFurtherValue(int n, const char* key, const QVariant& value) {
    QListWidgetItem* item = m_furtherList->item(n - 1);
    if (qstrcmp(key, "enabled") == 0) {
        // The tick is neither in the value map nor in the row's text, so nothing else needs
        // refreshing.
        item->setCheckState(value.toBool() ? Qt::Checked : Qt::Unchecked);
        return;
    }
    // toMap() gives a copy; the new value counts once setData puts the map back.
    QVariantMap values = item->data(ValuesRole).toMap();
    values.insert(QLatin1String(key), value);
    item->setData(ValuesRole, values);
    updateFurtherRow(n);
    // The controls of the selected row must follow. Otherwise they would keep the old value, and
    // the next edit, which stores all of them, would write it over the new one.
    if (m_furtherList->currentRow() == n - 1)
        showFurtherOutput(n);
}

void TForm1::updateFurtherRow(int n) {
    QListWidgetItem* item = m_furtherList->item(n - 1);
    const QVariantMap values = item->data(ValuesRole).toMap();
    // A configuration can hold any number; the limit keeps the index inside ModeEntries, so 9 is
    // treated as 6.
    const int mode =
        std::clamp(values.value(QStringLiteral("resize.mode")).toInt(), 0, ResizeModeCount - 1);
    // Mode 5 with a box of 1080 and 1350 reads "in Rahmen (ganz) 1080x1350"; mode 0 stays without
    // numbers.
    QString size = u(ModeEntries[mode]);
    if (mode >= 1 && mode <= 4)
        size += QLatin1Char(' ') + values.value(QStringLiteral("resize.size")).toString();
    else if (mode >= 5)
        size += QLatin1Char(' ') + values.value(QStringLiteral("resize.boxwidth")).toString() +
                QLatin1Char('x') + values.value(QStringLiteral("resize.boxheight")).toString();
    const QStringList formats = saveFormatEntries();
    const int format = values.value(QStringLiteral("saveformat")).toInt();
    // The three texts go into one arg() call, which replaces them in a single pass, so a suffix
    // that itself contains "%3" stays as typed. A format number outside the list gives an empty
    // name.
    item->setText(
        u("Ausgabe %1: %2, %3, „%4“")
            .arg(n)
            .arg(size, formats.value(format), values.value(QStringLiteral("suffix")).toString()));
}

void TForm1::showFurtherOutput(int n) {
    if (n < 1 || n > ExtraOutputCount)
        return;
    // Each setter below can emit a change that reaches storeFurtherOutput. Without this flag,
    // going from row 1 to row 2 would store row 2's mode together with the sizes of row 1 still in
    // the fields, and the reads that follow would return those wrong sizes.
    m_showingFurther = true;
    const auto v = [this, n](const char* key) { return furtherValue(n, key); };
    m_furtherSize->mode->setCurrentIndex(v("resize.mode").toInt());
    // A number outside a field's range is shown limited, but the row keeps the original until the
    // user next edits a control.
    m_furtherSize->size->setValue(v("resize.size").toInt());
    m_furtherSize->boxWidth->setValue(v("resize.boxwidth").toInt());
    m_furtherSize->boxHeight->setValue(v("resize.boxheight").toInt());
    m_furtherSize->enlarge->setChecked(v("resize.enlarge").toBool());
    m_furtherSize->filter->setCurrentIndex(v("resize.filter").toInt());
    m_furtherFormat->setCurrentIndex(v("saveformat").toInt());
    m_furtherQuality->setValue(v("jpegcomression").toInt());
    m_furtherSuffix->setText(v("suffix").toString());
    m_furtherFolder->setText(v("folder").toString());
    // Needed here as well, because a row with the same values as the last one causes no signal.
    m_furtherSize->enableByMode();
    m_showingFurther = false;
}

void TForm1::storeFurtherOutput() {
    // Stands before the check, so the fields are enabled to suit the mode even while a row is
    // being loaded.
    m_furtherSize->enableByMode();
    const int n = m_furtherList->currentRow() + 1;
    if (m_showingFurther || n < 1)
        return;
    QListWidgetItem* item = m_furtherList->item(n - 1);
    // The map is built anew, so every key in FurtherKeys needs a line here; one left out would
    // lose its value at the first edit. "enabled" is unaffected, as it lives in the row's tick.
    QVariantMap values;
    values.insert(QStringLiteral("resize.mode"), m_furtherSize->mode->currentIndex());
    values.insert(QStringLiteral("resize.size"), m_furtherSize->size->value());
    values.insert(QStringLiteral("resize.boxwidth"), m_furtherSize->boxWidth->value());
    values.insert(QStringLiteral("resize.boxheight"), m_furtherSize->boxHeight->value());
    values.insert(QStringLiteral("resize.enlarge"), m_furtherSize->enlarge->isChecked());
    values.insert(QStringLiteral("resize.filter"), m_furtherSize->filter->currentIndex());
    values.insert(QStringLiteral("saveformat"), m_furtherFormat->currentIndex());
    values.insert(QStringLiteral("jpegcomression"), m_furtherQuality->value());
    values.insert(QStringLiteral("suffix"), m_furtherSuffix->text());
    values.insert(QStringLiteral("folder"), m_furtherFolder->text());
    item->setData(ValuesRole, values);
    // Has to follow setData, because the text is made from the stored map.
    updateFurtherRow(n);
}

// Both tabs must have been created, as the controls are passed as they are now and the further
// outputs' functions use the list whenever they are called.
void TForm1::bindOutputSizeKeys() {
    m_bindings.bindChoice("resize.mode", m_outputSize->mode);
    m_bindings.bindSpin("resize.size", m_outputSize->size);
    m_bindings.bindSpin("resize.boxwidth", m_outputSize->boxWidth);
    m_bindings.bindSpin("resize.boxheight", m_outputSize->boxHeight);
    m_bindings.bindCheck("resize.enlarge", m_outputSize->enlarge);
    m_bindings.bindChoice("resize.filter", m_outputSize->filter);
    m_bindings.bindSpin("sharpen.amount", m_sharpenAmount);
    // The radius is kept as whole tenths: 1.5 is written as 15 and read back as 15 / 10.0.
    // Rounding keeps a product just below a whole number from losing a tenth, and dividing by 10.0
    // rather than 10 keeps the fraction.
    m_bindings.bind(SettingsSection, "sharpen.radius",
                    {[this] { return QVariant(int(std::lround(m_sharpenRadius->value() * 10))); },
                     [this](const QVariant& v) { m_sharpenRadius->setValue(v.toInt() / 10.0); }});
    m_bindings.bindSpin("sharpen.threshold", m_sharpenThreshold);
    for (int n = 1; n <= ExtraOutputCount; ++n) {
        // The functions outlive the loop, so n and key are captured by value; key points to a
        // string literal, which lasts as long as the program.
        const char* section = extraOutputSection(n);
        // These are "enabled" and the keys of FurtherKeys; a new key has to be added in both
        // places, and in showFurtherOutput and storeFurtherOutput.
        for (const char* key : {"enabled", "resize.mode", "resize.size", "resize.boxwidth",
                                "resize.boxheight", "resize.enlarge", "resize.filter", "saveformat",
                                "jpegcomression", "suffix", "folder"})
            m_bindings.bind(section, key,
                            {[this, n, key] { return furtherValue(n, key); },
                             [this, n, key](const QVariant& v) { setFurtherValue(n, key, v); }});
    }
}
