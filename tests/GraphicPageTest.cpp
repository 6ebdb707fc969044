// The graphic page of the main window: choosing the graphic, its preview and
// caption, the colour probe, the enabling of its controls, and the main window
// as the settings of a composition.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

#include "TestSupport.h"
#include "app/ui/CopyRightPicMain.h"
#include "app/ui/FileDialogs.h"
#include "core/BusyMessage.h"
#include "core/Error.h"
#include "core/ui/MessageBoxes.h"
#include "core/ui/ProgramBusyMessage.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/PictureLoader.h"
#include "settings/ProgramFolder.h"
#include "settings/WatermarkSettings.h"
#include "viewing/ui/MyImage.h"
#include "watermark/Compositor.h"
#include "watermark/GraphicWatermark.h"

using namespace tessarin;
using tessarin::test::find;
using tessarin::test::pathForTestFile;
using tessarin::test::ProgramFolderFixture;
using tessarin::test::writeBytes;

namespace {

std::string str(const QString& s) {
    return s.toStdString();
}

// The fill is needed because a QImage made from a size and a format starts with undefined pixels.
QImage blank(QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    return picture;
}

// Delivers the event synchronously: whatever the widget does in response has finished when this
// returns, including a dialog run from its handler.
void sendMouse(QWidget* widget, QEvent::Type type, QPoint position, Qt::MouseButton button) {
    // On a release the button that went up no longer counts as held, so the set of held buttons is
    // empty. A move is sent with Qt::NoButton, which makes that set empty too.
    QMouseEvent event(type, QPointF(position), widget->mapToGlobal(QPointF(position)), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// Gives each test a form with default settings and without real message boxes. The form is built
// in SetUp, not in the constructor, so the message handler is already in place when the form
// starts to work.
class GraphicPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Records each text in place of showing a box and answers true. The handler captures this,
        // so it must not outlive the fixture; TearDown removes it.
        setMessageBoxHandler([this](QWidget*, MessageKind, const QString& text) {
            messages << text;
            return true;
        });
        form = std::make_unique<TForm1>();
        // No settings file: the defaults, as at a first start.
        form->LoadConfiguration(QStringLiteral("Standard.ini"));
        // Borrowed pointers: the form's object tree holds these controls, and they are invalid
        // once the form is reset.
        image1 = find<TMyImage>(form.get(), "Image1");
        sonde = find<QToolButton>(form.get(), "sonde");
    }
    // The form goes first, while the recording handler is still installed, so a message raised
    // during its destruction cannot open a real box and block the run.
    void TearDown() override {
        form.reset();
        setMessageBoxHandler({});
    }

    // The image format follows from the suffix of name. The path is returned even when saving
    // failed, since EXPECT_TRUE only records the failure.
    QString writePicture(const QString& name, const QImage& picture) {
        const QString path = folder.file(name);
        EXPECT_TRUE(picture.save(path));
        return path;
    }

    // Clicks the graphic preview and answers the open dialog with file (an empty
    // file cancels). Gives the folder the dialog showed when it opened, or an empty
    // text when no dialog opened.
    QString clickAndChoose(const QString& file) {
        // Stays empty unless the timer finds the dialog visible. The tests use that to tell a
        // click that opened the dialog from one that ended the colour probe.
        QString shownFolder;
        // Must be a named variable: a discarded result would destroy the timer before the click.
        // It also has to exist beforehand, because the click returns only after the dialog has
        // been answered from within its event loop.
        const auto answer = answerDialog(file, &shownFolder);
        sendMouse(image1, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton);
        return shownFolder;
    }

    // While it lives, answers the open dialog as soon as it is up with file (an empty
    // file cancels), noting the folder it showed.
    std::unique_ptr<QTimer> answerDialog(const QString& file, QString* shownFolder = nullptr) {
        // The form keeps hold of this dialog, so it can be prepared and watched before anything
        // opens it.
        QFileDialog* dialog = form->openPictureDialog();
        auto poll = std::make_unique<QTimer>();
        poll->setInterval(5);
        // The captures are copies, so file remains valid after answerDialog has returned, while
        // shownFolder is a plain pointer whose target must outlive the timer. The timer is
        // captured raw because the caller owns it. With dialog as context, the connection ends
        // with the dialog.
        QObject::connect(poll.get(), &QTimer::timeout, dialog, [=, timer = poll.get()] {
            if (!dialog->isVisible())
                return;
            // Stopped before the answer is given, so one timer answers one dialog at most.
            timer->stop();
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Bilddatei auswählen"));
            // Read before the answer, because choosing a file may move the dialog to another
            // folder.
            if (shownFolder)
                *shownFolder = dialog->directory().absolutePath();
            if (file.isEmpty()) {
                dialog->reject();
                return;
            }
            // As the user types it: the name field takes a whole path.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            // This line edit belongs to Qt's own file dialog; a native system dialog has no such
            // child.
            ASSERT_NE(name, nullptr);
            name->setText(file);
            // QFileDialog::accept is protected while QDialog::accept is public. The call is
            // virtual, so the cast only gets past the access check and the file dialog's own
            // version still reads the name field.
            static_cast<QDialog*>(dialog)->accept();
        });
        poll->start();
        return poll;
    }

    QString caption() const { return find<QGroupBox>(form.get(), "GroupBox3")->title(); }
    // Reads through the form's settings interface, so the tests see the value a composition or a
    // saved configuration would be given.
    QVariant value(const char* key) const { return form->value(setting(key)); }

    // Constructed before SetUp creates the form and, being declared earlier, destroyed after it.
    ProgramFolderFixture folder;
    std::unique_ptr<TForm1> form;
    TMyImage* image1 = nullptr;
    QToolButton* sonde = nullptr;
    QStringList messages;
};

} // namespace

// A square keeps both sides equal at 84 - 5 = 79, and centring leaves (84 - 79) / 2 = 2.5 on each
// side, which rounds to 3.
TEST_F(GraphicPageTest, TheStartingGraphicIsNinetyPixelsSquareAndFillsThePanel) {
    EXPECT_EQ(form->watermarkGraphic().size(), QSize(90, 90));
    EXPECT_EQ(form->watermarkGraphic().bitmap(), StartingGraphic());
    EXPECT_EQ(caption(), QStringLiteral("Eigenschaften (90x90)"));
    // 90 x 90 shrunk into the 84-pixel panel less 5 and centred.
    EXPECT_EQ(image1->geometry(), QRect(3, 3, 79, 79));
    EXPECT_EQ(image1->toolTip(),
              QStringLiteral("Klicken Sie hier, um eine neue Datei auszuwählen"));
}

TEST_F(GraphicPageTest, AChosenGraphicNamesItsSizeAndIsFittedIntoThePanel) {
    struct Case {
        QSize graphic;
        const char* caption;
        QRect preview;
    };
    const Case cases[] = {
        {{90, 70}, "Eigenschaften (90x70)", {3, 12, 78, 61}},
        {{10, 5}, "Eigenschaften (10x5)", {2, 22, 80, 40}},       // small graphics are enlarged
        {{200, 400}, "Eigenschaften (200x400)", {22, 3, 40, 79}}, // 39.5 rounds to 40
    };
    // All files exist before the dialog first lists their folder.
    QDir().mkpath(folder.file(QStringLiteral("logos")));
    QStringList paths;
    for (const Case& c : cases)
        paths << writePicture(
            QStringLiteral("logos/%1x%2.png").arg(c.graphic.width()).arg(c.graphic.height()),
            blank(c.graphic));
    const QString originalStart = form->openPictureDialog()->directory().absolutePath();
    // No graphic chosen yet: the pictures folder.
    QString expectedStart = QDir(picturesFolder()).absolutePath();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const Case& c = cases[i];
        const QString& path = paths[i];
        EXPECT_EQ(clickAndChoose(path), expectedStart);
        EXPECT_EQ(caption(), QString::fromUtf8(c.caption));
        EXPECT_EQ(image1->geometry(), c.preview) << c.caption;
        EXPECT_EQ(form->watermarkGraphic().size(), c.graphic);
        EXPECT_EQ(str(value("picfile.name").toString()), str(path));
        EXPECT_EQ(str(value("watermarkpicpath").toString()),
                  str(folder.file(QStringLiteral("logos/"))));
        // The dialog goes back to the folder it had.
        EXPECT_EQ(form->openPictureDialog()->directory().absolutePath(), originalStart);
        expectedStart = folder.file(QStringLiteral("logos"));
    }
    EXPECT_TRUE(messages.isEmpty()) << str(messages.join(QLatin1Char('|')));
}

TEST_F(GraphicPageTest, AGraphicWithAlphaUsesItsAlphaInsteadOfTheKeyColour) {
    QImage logo(60, 30, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    for (int y = 10; y < 20; ++y)
        for (int x = 5; x < 55; ++x)
            logo.setPixel(x, y, qRgba(255, 255, 255, 255)); // white lettering
    const QString withAlpha = writePicture(QStringLiteral("logo.png"), logo);
    QImage plain(60, 30, QImage::Format_RGB32);
    plain.fill(Qt::blue);
    const QString without = writePicture(QStringLiteral("plain.png"), plain);
    auto* useAlpha = find<QCheckBox>(form.get(), "PicUseAlpha");
    auto* keyed = find<QCheckBox>(form.get(), "transparent");
    auto* properties = find<QGroupBox>(form.get(), "GroupBox3");
    struct Step {
        QString file;
        bool keyedBefore;
        bool alpha, keyed, note;
    };
    const Step steps[] = {
        // The key colour on, as a configuration may have it: off while the alpha is used,
        // on again for a graphic without alpha.
        {withAlpha, true, true, false, true},
        {without, false, false, true, false},
        // Off before: stays off.
        {withAlpha, false, true, false, true},
        {without, false, false, false, false},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        if (s.file == withAlpha)
            keyed->setChecked(s.keyedBefore);
        clickAndChoose(s.file);
        EXPECT_EQ(form->value(setting("pic.usealpha")).toBool(), s.alpha);
        EXPECT_EQ(useAlpha->isChecked(), s.alpha);
        EXPECT_EQ(form->value(setting("usealphakey")).toBool(), s.keyed);
        // The note in the properties' title.
        EXPECT_EQ(properties->title().contains(QStringLiteral("Alphakanal")), s.note)
            << str(properties->title());
    }
}

TEST_F(GraphicPageTest, CancellingOrAnUnreadableFileChangesNothing) {
    // A non-empty folder proves that the dialog really opened and was cancelled; otherwise the
    // unchanged state below would show nothing.
    EXPECT_FALSE(clickAndChoose(QString()).isEmpty());
    EXPECT_EQ(form->watermarkGraphic().bitmap(), StartingGraphic());
    EXPECT_EQ(value("picfile.name").toString(), QString());
    EXPECT_TRUE(messages.isEmpty());

    // A file of no known type: the program's message; graphic and settings stay.
    const QString text = folder.file(QStringLiteral("notiz.txt"));
    writeBytes(text, "kein Bild");
    clickAndChoose(text);
    EXPECT_EQ(messages, QStringList{QStringLiteral(
                            "Diese Datei kann nicht gelesen werden, unbekannter Dateityp!")});
    EXPECT_EQ(form->watermarkGraphic().bitmap(), StartingGraphic());
    EXPECT_EQ(value("picfile.name").toString(), QString());

    // A damaged picture: the loader's error reaches the caller, nothing changes.
    const QString broken = folder.file(QStringLiteral("kaputt.png"));
    writeBytes(broken, "kein Bild");
    // The handler is called directly instead of through a mouse event, because Qt does not support
    // exceptions that pass through its event delivery. The timer still has to live across the call
    // to answer the dialog.
    const auto answer = answerDialog(broken);
    EXPECT_THROW(form->Image1DblClick(), Error);
    EXPECT_EQ(form->watermarkGraphic().bitmap(), StartingGraphic());
    EXPECT_EQ(value("picfile.name").toString(), QString());
    EXPECT_EQ(caption(), QStringLiteral("Eigenschaften (90x90)"));
}

TEST_F(GraphicPageTest, ProbingAPureRedPixelStoresItAsColourAndAsKey) {
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    clickAndChoose(writePicture(QStringLiteral("rot.png"), red));
    ASSERT_EQ(form->watermarkGraphic().size(), QSize(4, 4));
    // The probe button is enabled only while keyed blending is on, so without this the later click
    // on it would do nothing.
    ASSERT_TRUE(value("usealphakey").toBool());

    // Without the probe a mouse move takes no colour.
    sendMouse(image1, QEvent::MouseMove, QPoint(10, 10), Qt::NoButton);
    // 16777215 is 0xFFFFFF, the white that was set before any probing.
    EXPECT_EQ(value("transparentcolor").toInt(), 16777215);

    sonde->click();
    ASSERT_TRUE(sonde->isChecked());
    sendMouse(image1, QEvent::MouseMove, QPoint(10, 10), Qt::NoButton);
    // The same red is stored in two byte orders: 255 is 0x0000FF with red in the lowest byte, and
    // 16711680 is 0xFF0000 with red in the highest.
    EXPECT_EQ(value("transparentcolor").toInt(), 255);
    EXPECT_EQ(value("transparentcolorV").toInt(), 16711680);
    EXPECT_EQ(find<QLineEdit>(form.get(), "Transparentcolor")->palette().color(QPalette::Base),
              QColor(255, 0, 0));

    // A click while probing ends the probe; the preview now leaves red out.
    EXPECT_TRUE(clickAndChoose(QStringLiteral("/nirgends.png")).isEmpty());
    // The file name given to the click above was never used, because no dialog opened.
    EXPECT_FALSE(sonde->isChecked());
    ASSERT_TRUE(form->watermarkGraphic().transparentColor().has_value());
    // The mask drops the alpha byte, so only red, green and blue are compared.
    EXPECT_EQ(*form->watermarkGraphic().transparentColor() & 0xFFFFFF, 0xFF0000u);
    EXPECT_FALSE(value("usetransparentcolor").toBool());
    // The next click chooses a graphic again.
    EXPECT_FALSE(clickAndChoose(QString()).isEmpty());
}

TEST_F(GraphicPageTest, TheProbeOnAnEnlargedGraphicStaysInsideIt) {
    // Four different colours, so the stored key tells exactly which pixel was hit.
    QImage four(2, 2, QImage::Format_RGB32);
    four.setPixel(0, 0, qRgb(255, 0, 0));
    four.setPixel(1, 0, qRgb(0, 255, 0));
    four.setPixel(0, 1, qRgb(0, 0, 255));
    four.setPixel(1, 1, qRgb(255, 255, 255));
    clickAndChoose(writePicture(QStringLiteral("vier.png"), four));
    // The quotients in the cases rest on this size: 79 / 2 = 39.5 preview pixels for each pixel of
    // the graphic.
    ASSERT_EQ(image1->size(), QSize(79, 79));
    sonde->click();
    struct Case {
        QPoint mouse;
        int key;
    };
    const Case cases[] = {
        {{0, 0}, 0xFF0000},   // red
        {{78, 78}, 0xFFFFFF}, // 78 / 39.5 rounds to 2, one past the last column
        {{20, 19}, 0x00FF00}, // 0.506 -> 1, 0.481 -> 0: green
        {{19, 59}, 0x0000FF}, // 0.481 -> 0, 1.49 -> 1: blue
        {{59, 60}, 0xFFFFFF}, // 1.52 -> 2, brought back to 1
    };
    for (const Case& c : cases) {
        sendMouse(image1, QEvent::MouseMove, c.mouse, Qt::NoButton);
        EXPECT_EQ(value("transparentcolorV").toInt(), c.key) << c.mouse.x() << "," << c.mouse.y();
        // Red and blue are the telling cases here, since white and green read the same in either
        // byte order.
        EXPECT_EQ(value("transparentcolor").toInt(), colourValueFromKey(quint32(c.key)));
    }
}

TEST_F(GraphicPageTest, ControlsAreEnabledByTheSwitchesTheyDependOn) {
    auto* transparent = find<QCheckBox>(form.get(), "transparent");
    auto* useColour = find<QCheckBox>(form.get(), "useTransparentColor");
    auto* adjust = find<QCheckBox>(form.get(), "adjustWatermarkSize");
    auto* proportional = find<QRadioButton>(form.get(), "proportionalWatermark");
    auto* same = find<QRadioButton>(form.get(), "NotProportionalWatermark");
    auto* filter = find<QComboBox>(form.get(), "Stretchfilter");

    // The defaults: keyed blending on, automatic sizing off.
    EXPECT_TRUE(useColour->isEnabled());
    EXPECT_TRUE(sonde->isEnabled());
    EXPECT_TRUE(image1->transparent());
    EXPECT_FALSE(proportional->isEnabled());
    EXPECT_FALSE(same->isEnabled());
    EXPECT_FALSE(filter->isEnabled());

    struct Case {
        bool byClick;
        bool keyed, adjusted;
    };
    // Each case starts from the state the previous one left, beginning with keyed on and adjusted
    // off. The keyed switch changes in every step, the adjusted one in all but the fourth, and
    // both routes, click and setting, turn each switch on and off.
    const Case cases[] = {
        {true, false, true}, {true, true, false},   {false, false, true},
        {false, true, true}, {false, false, false},
    };
    for (const Case& c : cases) {
        if (c.byClick) {
            // A click toggles, so it is sent only when the box differs from the wanted state.
            if (transparent->isChecked() != c.keyed)
                transparent->click();
            if (adjust->isChecked() != c.adjusted)
                adjust->click();
        } else {
            // As a configuration load sets them.
            form->setValue(setting("usealphakey"), c.keyed);
            form->setValue(setting("adjustwatermarkSize"), c.adjusted);
        }
        EXPECT_EQ(useColour->isEnabled(), c.keyed);
        EXPECT_EQ(sonde->isEnabled(), c.keyed);
        EXPECT_EQ(image1->transparent(), c.keyed);
        EXPECT_EQ(proportional->isEnabled(), c.adjusted);
        EXPECT_EQ(same->isEnabled(), c.adjusted);
        EXPECT_EQ(filter->isEnabled(), c.adjusted);
    }

    // Switching keyed blending off while probing ends the probe.
    transparent->setChecked(true);
    // The last case left keyed blending off, which disables the probe button, and click() on a
    // disabled button has no effect. That is why the box is checked first.
    sonde->click();
    ASSERT_TRUE(sonde->isChecked());
    transparent->click();
    EXPECT_FALSE(sonde->isChecked());
    // An opened dialog shows that the preview has left the probing state too, not just that the
    // button is up.
    EXPECT_FALSE(clickAndChoose(QString()).isEmpty());
}

TEST_F(GraphicPageTest, ALoadedConfigurationBringsItsGraphicThroughThePictureLoader) {
    // A TIFF, which only the program's own loader reads.
    const QString tif = folder.file(QStringLiteral("logo.tif"));
    ASSERT_TRUE(QFile::copy(pathForTestFile(QStringLiteral("lzw.tif")), tif));
    Picture expected;
    QString format;
    std::unique_ptr<ImageMetadata> none;
    // Reading the same file directly gives the expected pixels and size without fixing them in the
    // test.
    ASSERT_TRUE(LoadPicture(tif, expected, format, none));
    writeBytes(folder.file(QStringLiteral("Standard.ini")),
               "[Settings]\r\npicfile.name=" + tif.toUtf8() + "\r\nusealphakey=0\r\n");
    // The second load on this form: the one in SetUp found no file, this one finds the settings
    // just written.
    form->LoadConfiguration(QStringLiteral("Standard.ini"));
    EXPECT_TRUE(messages.isEmpty()) << str(messages.join(QLatin1Char('|')));
    EXPECT_EQ(form->watermarkGraphic().bitmap(), expected.bitmap());
    EXPECT_EQ(caption(),
              QStringLiteral("Eigenschaften (%1x%2)").arg(expected.width()).arg(expected.height()));
    EXPECT_FALSE(sonde->isEnabled());
    EXPECT_FALSE(image1->transparent());
    // The busy message must not stay open after loading.
    EXPECT_FALSE(programBusyMessage().holdOpen());
}

TEST_F(GraphicPageTest, ACompositionWithTheWindowAsSettingsShowsTheNewRunningNumber) {
    // The placeholder stands in the text twice on purpose, so counting per occurrence can be told
    // from counting per picture.
    form->setValue(setting("text"),
                   QStringList{QStringLiteral("Bild %LFDNR%"), QStringLiteral("von %LFDNR%")});
    form->setValue(setting("lfdnr"), 7);
    Picture target(QImage(200, 150, QImage::Format_RGB32));
    target.bitmap().fill(Qt::white);
    std::unique_ptr<ImageMetadata> metadata;
    int pictures = 0;
    ComposeHooks hooks = form->composeHooks();
    // Replaces just this hook and keeps the others the form supplied. The area's top of 60 is the
    // picture height of 150 less the graphic's 90.
    hooks.graphicDrawn = [&](const QRect& area) {
        ++pictures;
        // The starting graphic at its default anchor, left bottom.
        EXPECT_EQ(area, QRect(0, 60, 90, 90));
    };
    ComposeWatermark(QStringLiteral("/bilder/haus.jpg"), target, QSize(105, 105), false, metadata,
                     *form, form->watermarkGraphic(), hooks);
    // Without this count the check inside the hook would pass unnoticed if the hook were never
    // called.
    EXPECT_EQ(pictures, 1);
    // Two occurrences take the number from 7 to 9; one step per picture would give 8.
    EXPECT_EQ(form->runningNumber(), 9);
    EXPECT_EQ(find<QLineEdit>(form.get(), "LFDNRLabel")->text(), QStringLiteral("9"));
}
