/*
 * Holds the list of golden cases, prepares each one on disk and turns what a command left there
 * into lines of text that can be compared. A GoldenWork writes the case's sources and its
 * configuration when it is built; the test then runs the command, and only afterwards asks for the
 * lines, which read the same folder and configuration again. Recording and comparing share one
 * text file, searched by case name. Whatever changes from run to run, such as the temporary
 * folder's path, the files' dates or the order of a folder listing, is fixed or replaced before it
 * reaches a line.
 */
#include "GoldenTable.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <stdexcept>
#include <utility>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "TestSupport.h"
#include "settings/IniFile.h"

namespace tessarin::test {

namespace {

// What every case starts from: text and graphic anchored, a frame, the JPEG comment and the
// carry-over on, the picture saved in its own format, numbers starting at 41.
const char* const Base = "text=%(c)% Golden %LFDNR% %EXIFHERSTELLER%*lbreak*Zeile %DATEI% "
                         "%EXIFMODELL%*lbreak*\n"
                         "font.size=14\n"
                         "font.color=65535\n"
                         "font.style.bold=1\n"
                         "showpic=1\n"
                         "picfile.name=@DATA@/golden/logo.png\n"
                         "picleft.bottom=0\n"
                         "picright.top=1\n"
                         "textleft.top=0\n"
                         "textmiddle.bottom=1\n"
                         "textbottom.add=4\n"
                         "picright.add=6\n"
                         "pictop.add=5\n"
                         "createframe=1\n"
                         "frameborder=3\n"
                         "framecolor=16711680\n"
                         "usejpegcomment=1\n"
                         "jpegcomment=Kommentar %LFDNR% %DATEI%*lbreak*Zweite Zeile*lbreak*\n"
                         "preserveiptc=1\n"
                         "jpegcomression=80\n"
                         "createthumbnails.single=0\n"
                         "saveasorg=1\n"
                         "lfdnr=41\n";

// The counterpart of Base for the "Wizard Section" of the same configuration file. It is written
// for every case, not only for batches, and a case's wizard lines replace or extend it:
// "usenewfilename=0" takes the place of the first line, while "usepngformat=1" is added at the
// end.
const char* const WizardBase = "usenewfilename=1\n"
                               "newfilename=%DATEI%_%LFDNR%\n"
                               "useorgstructure=0\n"
                               "searchheic=1\n"
                               "searchwebp=1\n";

const char* const Camera = "camera.jpg=golden/camera.jpg";

// Every text anchor and graphic anchor alone, with margins on every side.
#define ANCHOR(n, text, pic)                                                                       \
    {                                                                                              \
        "anchor-" n, GoldenRoad::Compose, Camera,                                                  \
            "textmiddle.bottom=0\npicright.top=0\n" text "=1\n" pic "=1\n"                         \
            "textleft.add=7\ntextright.add=11\ntexttop.add=5\ntextbottom.add=13\n"                 \
            "picleft.add=3\npicright.add=9\npictop.add=4\npicbottom.add=6\n",                      \
            "out.png"                                                                              \
    }

// The seven resampling filters of a graphic fitted to the picture.
#define FILTER(n)                                                                                  \
    {                                                                                              \
        "filter-" #n, GoldenRoad::Compose, Camera,                                                 \
            "picfile.name=@DATA@/golden/logo.bmp\nadjustwatermarkSize=1\nstretchfilter=" #n "\n",  \
            "out.png"                                                                              \
    }

// The JPEG road's sources on the lossless road, through each command.
#define LOSSLESS(source)                                                                           \
    {"lossless-compose-" source, GoldenRoad::Compose, source ".jpg=golden/" source ".jpg",         \
     "jpeg.lossless=1\n", "out.jpg"},                                                              \
    {                                                                                              \
        "lossless-protect-" source, GoldenRoad::Protect, source ".jpg=golden/" source ".jpg",      \
            "jpeg.lossless=1\n"                                                                    \
    }

// The batch's sources, one a folder: each folder holds one picture and the next folder "w",
// so the search finds them in this order whatever order the file system lists a folder in
// (it takes a folder's files before its subfolders).
const char* const BatchSources =
    "a.jpg=golden/camera.jpg w/b.jpg=golden/standard.jpg w/w/c.jpg=golden/meta.jpg "
    "w/w/w/d.png=golden/photo.png w/w/w/w/e.gif=golden/palette.gif "
    "w/w/w/w/w/f.bmp=golden/palette4.bmp w/w/w/w/w/w/g.tif=golden/photo.tif "
    "w/w/w/w/w/w/w/h.jpg=golden/grey.jpg w/w/w/w/w/w/w/w/i.jpg=golden/separate.jpg "
    "w/w/w/w/w/w/w/w/w/j.jpg=golden/turned.jpg w/w/w/w/w/w/w/w/w/w/k.jpg=golden/progressive.jpg "
    "w/w/w/w/w/w/w/w/w/w/w/l.jpg=golden/restart.jpg "
    "w/w/w/w/w/w/w/w/w/w/w/w/m.jpg=golden/optimised.jpg "
    "w/w/w/w/w/w/w/w/w/w/w/w/w/n.heic=heic_exif6.heic "
    "w/w/w/w/w/w/w/w/w/w/w/w/w/w/o.webp=webp_exif6.webp "
    "w/w/w/w/w/w/w/w/w/w/w/w/w/w/w/p.wmf=Plan.wmf "
    "w/w/w/w/w/w/w/w/w/w/w/w/w/w/w/w/kaputt.jpg=@cut:9000:golden/camera.jpg "
    "w/w/w/w/w/w/w/w/w/w/w/w/w/w/w/w/w/text.jpg=@text:kein-Bild "
    "w/w/w/w/w/w/w/w/w/w/w/w/w/w/w/w/w/w/q.jpg=golden/camera.jpg";

// Expands to two cases that differ only in name and number of jobs: BATCH("jpg", "", "") gives
// "batch-jpg-j1" and "batch-jpg-j3". The test that compares the two finds its pairs by these
// endings, so they must stay. The name has to be a string literal, because it is joined to its
// neighbours by the preprocessor's literal concatenation.
#define BATCH(n, settings, wizard)                                                                 \
    {"batch-" n "-j1", GoldenRoad::Batch, BatchSources, settings, "", wizard, 1}, {                \
        "batch-" n "-j3", GoldenRoad::Batch, BatchSources, settings, "", wizard, 3                 \
    }

// The columns are name, road, sources, settings, output name, wizard lines and jobs. A name must
// be unique and made of letters, digits and hyphens, as it is both the key in the table and, with
// underscores, the test's name. The rows' order is the order of the recorded table. A new row
// fails until its lines have been recorded. For example, "jpeg-q10" composes camera.jpg with Base,
// but with jpegcomression 10 in place of 80, into out.jpg.
const GoldenCase Cases[] = {
    // Every writer, by the output's extension.
    {"writer-jpg", GoldenRoad::Compose, Camera, "", "out.jpg"},
    {"writer-png", GoldenRoad::Compose, Camera, "", "out.png"},
    {"writer-bmp", GoldenRoad::Compose, Camera, "", "out.bmp"},
    {"writer-gif", GoldenRoad::Compose, Camera, "", "out.gif"},
    {"writer-tif", GoldenRoad::Compose, Camera, "", "out.tif"},
    {"writer-webp", GoldenRoad::Compose, Camera, "", "out.webp"},
    {"writer-webp-lossless", GoldenRoad::Compose, Camera, "webplossless=1\n", "out.webp"},
    {"writer-avif", GoldenRoad::Compose, Camera, "", "out.avif"},
    {"writer-avif-q30", GoldenRoad::Compose, Camera, "jpegcomression=30\n", "out.avif"},
    {"jpeg-q1", GoldenRoad::Compose, Camera, "jpegcomression=1\n", "out.jpg"},
    {"jpeg-q10", GoldenRoad::Compose, Camera, "jpegcomression=10\n", "out.jpg"},
    {"jpeg-q50", GoldenRoad::Compose, Camera, "jpegcomression=50\n", "out.jpg"},
    {"jpeg-q95", GoldenRoad::Compose, Camera, "jpegcomression=95\n", "out.jpg"},
    {"jpeg-q100", GoldenRoad::Compose, Camera, "jpegcomression=100\n", "out.jpg"},
    {"jpeg-no-comment", GoldenRoad::Compose, Camera, "usejpegcomment=0\n", "out.jpg"},
    {"png-filter-0", GoldenRoad::Compose, Camera, "pngfilter=0\n", "out.png"},
    {"png-filter-1", GoldenRoad::Compose, Camera, "pngfilter=1\n", "out.png"},
    {"png-filter-2", GoldenRoad::Compose, Camera, "pngfilter=2\n", "out.png"},
    {"png-filter-3", GoldenRoad::Compose, Camera, "pngfilter=3\n", "out.png"},

    // Sources of every kind.
    {"source-standard", GoldenRoad::Compose, "s.jpg=golden/standard.jpg", "", "out.jpg"},
    {"source-optimised", GoldenRoad::Compose, "s.jpg=golden/optimised.jpg", "", "out.jpg"},
    {"source-restart", GoldenRoad::Compose, "s.jpg=golden/restart.jpg", "", "out.jpg"},
    {"source-separate", GoldenRoad::Compose, "s.jpg=golden/separate.jpg", "", "out.jpg"},
    {"source-progressive", GoldenRoad::Compose, "s.jpg=golden/progressive.jpg", "", "out.jpg"},
    {"source-grey", GoldenRoad::Compose, "s.jpg=golden/grey.jpg", "", "out.jpg"},
    {"source-grey-png", GoldenRoad::Compose, "s.jpg=golden/grey.jpg", "", "out.png"},
    {"source-turned", GoldenRoad::Compose, "s.jpg=golden/turned.jpg", "", "out.jpg"},
    {"source-cmyk", GoldenRoad::Compose, "s.jpg=Cmyk.jpg", "", "out.jpg"},
    {"source-png", GoldenRoad::Compose, "s.png=golden/photo.png", "", "out.png"},
    {"source-png-alpha", GoldenRoad::Compose, "s.png=golden/logo.png", "showpic=0\n", "out.png"},
    {"source-gif", GoldenRoad::Compose, "s.gif=golden/palette.gif", "", "out.gif"},
    {"source-gif-png", GoldenRoad::Compose, "s.gif=golden/palette.gif", "", "out.png"},
    {"source-bmp4", GoldenRoad::Compose, "s.bmp=golden/palette4.bmp", "", "out.bmp"},
    {"source-tif", GoldenRoad::Compose, "s.tif=golden/photo.tif", "", "out.tif"},
    {"source-heic", GoldenRoad::Compose, "s.heic=heic_exif6.heic", "", "out.jpg"},
    {"source-webp", GoldenRoad::Compose, "s.webp=webp_exif6.webp", "", "out.webp"},
    {"source-webp-jpg", GoldenRoad::Compose, "s.webp=webp_exif6.webp", "", "out.jpg"},
    {"source-avif", GoldenRoad::Compose, "s.avif=avif_irot.avif", "", "out.avif"},
    {"source-wmf", GoldenRoad::Compose, "s.wmf=Plan.wmf", "", "out.png"},
    {"source-emf", GoldenRoad::Compose, "s.emf=Plan.emf", "", "out.png"},

    // The carry-over of metadata.
    {"meta-jpg", GoldenRoad::Compose, "m.jpg=golden/meta.jpg", "", "out.jpg"},
    {"meta-jpg-nogps", GoldenRoad::Compose, "m.jpg=golden/meta.jpg", "removegps=1\n", "out.jpg"},
    {"meta-jpg-off", GoldenRoad::Compose, "m.jpg=golden/meta.jpg", "preserveiptc=0\n", "out.jpg"},
    {"meta-png", GoldenRoad::Compose, "m.jpg=golden/meta.jpg", "", "out.png"},
    {"meta-tif", GoldenRoad::Compose, "m.jpg=golden/meta.jpg", "removegps=1\n", "out.tif"},
    {"meta-webp", GoldenRoad::Compose, "m.jpg=golden/meta.jpg", "", "out.webp"},
    {"meta-avif", GoldenRoad::Compose, "m.jpg=golden/meta.jpg", "removegps=1\n", "out.avif"},
    {"meta-heic-jpg-nogps", GoldenRoad::Compose, "s.heic=heic_exif6.heic", "removegps=1\n",
     "out.jpg"},

    // Anchors.
    ANCHOR("1", "textleft.top", "picleft.top"),
    ANCHOR("2", "textleft.middle", "picleft.middle"),
    ANCHOR("3", "textleft.bottom", "picleft.bottom"),
    ANCHOR("4", "textright.top", "picright.top"),
    ANCHOR("5", "textright.middle", "picright.middle"),
    ANCHOR("6", "textright.bottom", "picright.bottom"),
    ANCHOR("7", "text.center", "picmiddle.bottom"),
    ANCHOR("8", "textmiddle.bottom", "picmiddle.top"),
    ANCHOR("9", "textmiddle.top", "pic.center"),
    {"anchor-all", GoldenRoad::Compose, Camera,
     "textleft.top=1\ntextmiddle.top=1\ntextright.top=1\ntextleft.middle=1\ntextright.middle=1\n"
     "textleft.bottom=1\ntextmiddle.bottom=1\ntextright.bottom=1\ntext.center=1\n"
     "picleft.top=1\npicleft.middle=1\npicleft.bottom=1\npicright.top=1\npicright.middle=1\n"
     "picright.bottom=1\npicmiddle.bottom=1\npicmiddle.top=1\npic.center=1\n"
     "texttransparency=120\npictransparency=90\n",
     "out.png"},
    {"anchor-small-font", GoldenRoad::Compose, Camera,
     "font.size=8\nfont.style.bold=0\ntextmiddle.bottom=0\ntextright.top=1\n"
     "text=Eins*lbreak*Zwei %LFDNR%*lbreak*Drei längste Zeile*lbreak*\n",
     "out.png"},
    {"anchor-no-lines", GoldenRoad::Compose, Camera, "text=\n", "out.png"},
    {"anchor-text-off", GoldenRoad::Compose, Camera, "showtext=0\n", "out.png"},
    {"anchor-margins-outside", GoldenRoad::Compose, Camera,
     "textleft.add=1000\ntextbottom.add=1000\npicright.add=900\npictop.add=700\n", "out.png"},

    // Tiling.
    {"tile-text", GoldenRoad::Compose, Camera, "text.tile=1\n", "out.png"},
    {"tile-graphic", GoldenRoad::Compose, Camera, "pic.tile=1\n", "out.png"},
    {"tile-both", GoldenRoad::Compose, Camera, "text.tile=1\npic.tile=1\npictransparency=60\n",
     "out.png"},
    {"tile-text-spaced", GoldenRoad::Compose, Camera,
     "text.tile=1\ntext.tilegapx=20\ntext.tilegapy=10\ntext.tilestagger=1\n", "out.png"},
    {"tile-graphic-spaced", GoldenRoad::Compose, Camera,
     "pic.tile=1\npic.tilegapx=5\npic.tilegapy=3\npic.tilegaprelative=1\npic.tilestagger=1\n",
     "out.png"},
    {"tile-text-turned", GoldenRoad::Compose, Camera, "text.tile=1\ntext.angle=30\n", "out.png"},
    {"tile-graphic-turned", GoldenRoad::Compose, Camera,
     "pic.tile=1\npic.angle=-20\npic.usealpha=1\n", "out.png"},
    {"tile-text-jpg", GoldenRoad::Compose, Camera, "text.tile=1\n", "out.jpg"},

    // Resampling filters, fitted and stretched.
    FILTER(0),
    FILTER(1),
    FILTER(2),
    FILTER(3),
    FILTER(4),
    FILTER(5),
    FILTER(6),
    {"filter-stretched", GoldenRoad::Compose, Camera,
     "picfile.name=@DATA@/golden/logo.bmp\nadjustwatermarkSize=1\nadjustwatermarkSizeProp=0\n"
     "stretchfilter=3\nusealphakey=0\npictransparency=100\n",
     "out.png"},
    {"filter-fitted-alpha", GoldenRoad::Compose, Camera,
     "adjustwatermarkSize=1\nstretchfilter=2\npic.usealpha=1\n", "out.png"},

    // Frames.
    {"frame-off", GoldenRoad::Compose, Camera, "createframe=0\n", "out.png"},
    {"frame-0", GoldenRoad::Compose, Camera, "frameborder=0\nframecolor=255\n", "out.png"},
    {"frame-1", GoldenRoad::Compose, Camera, "frameborder=1\nframecolor=65280\n", "out.png"},
    {"frame-2", GoldenRoad::Compose, Camera, "frameborder=2\n", "out.png"},
    {"frame-7", GoldenRoad::Compose, Camera, "frameborder=7\nframecolor=8421504\n", "out.png"},
    {"frame-40", GoldenRoad::Compose, Camera, "frameborder=40\nframecolor=16777215\n", "out.jpg"},
    {"frame-text", GoldenRoad::Compose, Camera, "frameborder=abc\n", "out.png"},

    // The style keys.
    {"style-relative-text", GoldenRoad::Compose, Camera,
     "text.relativesize=1\ntext.sizepermille=60\n", "out.png"},
    {"style-relative-text-min", GoldenRoad::Compose, Camera,
     "text.relativesize=1\ntext.sizepermille=5\ntext.sizemin=20\n", "out.png"},
    {"style-relative-text-max", GoldenRoad::Compose, Camera,
     "text.relativesize=1\ntext.sizepermille=500\ntext.sizemax=30\n", "out.png"},
    {"style-relative-margins", GoldenRoad::Compose, Camera,
     "text.relativemargins=1\npic.relativemargins=1\ntextbottom.add=10\npicright.add=8\n"
     "pictop.add=3\n",
     "out.png"},
    {"style-outline", GoldenRoad::Compose, Camera,
     "text.outline=1\ntext.outlinewidth=12\ntext.outlinecolor=16711680\n", "out.png"},
    {"style-shadow", GoldenRoad::Compose, Camera,
     "text.shadow=1\ntext.shadowoffset=15\ntext.shadowsoftness=25\ntext.shadowcolor=255\n"
     "text.shadowopacity=220\n",
     "out.png"},
    {"style-outline-shadow-turned", GoldenRoad::Compose, Camera,
     "text.outline=1\ntext.shadow=1\ntext.angle=30\ntextmiddle.bottom=0\ntextright.bottom=1\n",
     "out.png"},
    {"style-angle-minus45", GoldenRoad::Compose, Camera, "text.angle=-45\n", "out.png"},
    {"style-angle-90", GoldenRoad::Compose, Camera,
     "text.angle=90\ntextmiddle.bottom=0\ntextleft.middle=1\n", "out.png"},
    {"style-angle-180", GoldenRoad::Compose, Camera, "text.angle=180\ntextleft.top=1\n", "out.png"},
    {"style-angle-beyond", GoldenRoad::Compose, Camera, "text.angle=400\n", "out.png"},
    {"style-diagonal", GoldenRoad::Compose, Camera, "text.diagonal=1\n", "out.png"},
    {"style-diagonal-share", GoldenRoad::Compose, Camera,
     "text.diagonal=1\ntext.diagonalshare=40\ntext.outline=1\n", "out.jpg"},
    {"style-pic-relative", GoldenRoad::Compose, Camera,
     "pic.relativesize=1\npic.sizepermille=300\n", "out.png"},
    {"style-pic-alpha", GoldenRoad::Compose, Camera, "pic.usealpha=1\n", "out.png"},
    {"style-pic-alpha-turned", GoldenRoad::Compose, Camera,
     "pic.usealpha=1\npic.angle=45\npic.relativesize=1\n", "out.png"},
    {"style-pic-keyed-turned", GoldenRoad::Compose, Camera,
     "picfile.name=@DATA@/golden/logo.bmp\npic.angle=-60\n", "out.png"},
    {"style-pic-plain", GoldenRoad::Compose, Camera,
     "picfile.name=@DATA@/golden/logo.bmp\nusealphakey=0\npictransparency=128\n", "out.png"},
    {"style-pic-probe-colour", GoldenRoad::Compose, Camera,
     "picfile.name=@DATA@/golden/logo.bmp\nusetransparentcolor=1\ntransparentcolorV=2113568\n",
     "out.png"},
    {"style-opacity", GoldenRoad::Compose, Camera, "texttransparency=40\npictransparency=255\n",
     "out.png"},
    {"style-font", GoldenRoad::Compose, Camera,
     "font.name=DejaVu Serif\nfont.size=18\nfont.style.bold=0\nfont.style.italic=1\n"
     "font.style.underline=1\nfont.style.strikeout=1\nfont.color=16744448\n",
     "out.png"},

    // Placeholders.
    {"placeholders", GoldenRoad::Compose, "m.jpg=golden/meta.jpg",
     "text=%IPTCDATUM% %IPTCZEIT% %IPTCBILDAUTOR% %IPTCBILDRECHTE%*lbreak*"
     "%IPTCOBJEKTNAME% %IPTCÜBERSCHRIFT% %IPTCQUELLE% %DATEIDATUM%*lbreak*"
     "%EXIFMODELL% %EXIFDATUM% %EXIFHERSTELLER% %datei% %(c)%*lbreak*"
     "%LFDNR% %lfdnr% %LFDNR%*lbreak*\n"
     "lfdnr=2147483646\n",
     "out.png"},

    // The save command's rules: names, folders, formats, thumbnails.
    {"protect-gif", GoldenRoad::Protect, Camera, "saveasorg=0\nsaveformat=1\n"},
    {"protect-bmp", GoldenRoad::Protect, Camera, "saveasorg=0\nsaveformat=0\n"},
    {"protect-png-named", GoldenRoad::Protect, Camera,
     "saveasorg=0\nsaveformat=3\nuseuserprefix=1\nnewprotectedname=%DATEI%_%LFDNR%_geschützt\n"},
    {"protect-tif-outputpath", GoldenRoad::Protect, Camera,
     "saveasorg=0\nsaveformat=4\nuseoutputpath=1\noutputpath=@WORK@/ausgabe\n"},
    {"protect-webp", GoldenRoad::Protect, Camera, "saveasorg=0\nsaveformat=5\n"},
    {"protect-heic-own", GoldenRoad::Protect, "s.heic=heic_exif6.heic"},
    {"protect-thumbnails", GoldenRoad::Protect, "a.jpg=golden/camera.jpg b.png=golden/photo.png",
     "createthumbnails.single=1\nthumb.width=64\nthumb.height=64\n"
     "thumb.prefix=%DATEI%_%LFDNR%_klein\nuseuserprefix=1\nnewprotectedname=%LFDNR%_%DATEI%\n"},
    {"protect-several", GoldenRoad::Protect,
     "a.jpg=golden/camera.jpg b.jpg=golden/grey.jpg c.gif=golden/palette.gif "
     "d.jpg=@text:kein-Bild e.wmf=Plan.wmf"},

    // The lossless JPEG road.
    LOSSLESS("camera"),
    LOSSLESS("standard"),
    LOSSLESS("optimised"),
    LOSSLESS("restart"),
    LOSSLESS("separate"),
    LOSSLESS("grey"),
    LOSSLESS("turned"),
    LOSSLESS("progressive"),
    LOSSLESS("meta"),
    {"lossless-tiled", GoldenRoad::Compose, Camera, "jpeg.lossless=1\ntext.tile=1\n", "out.jpg"},
    {"lossless-fitted", GoldenRoad::Compose, Camera, "jpeg.lossless=1\nadjustwatermarkSize=1\n",
     "out.jpg"},
    {"lossless-styled", GoldenRoad::Compose, "s.jpg=golden/standard.jpg",
     "jpeg.lossless=1\ntext.outline=1\ntext.shadow=1\ntext.angle=20\npic.usealpha=1\n"
     "pic.angle=10\n",
     "out.jpg"},
    {"lossless-to-png", GoldenRoad::Compose, Camera, "jpeg.lossless=1\n", "out.png"},
    {"lossless-protect-gif", GoldenRoad::Protect, Camera,
     "jpeg.lossless=1\nsaveasorg=0\nsaveformat=1\n"},

    // The batch, with one job and with three.
    BATCH("jpg", "", ""),
    BATCH("lossless", "jpeg.lossless=1\n", ""),
    BATCH("own-format-thumbnails", "",
          "useorgformat=1\nusejpgformat=0\ncreatethumbnails=1\nuseorgstructure=1\nremovegps=1\n"),
    BATCH("png-original-names", "",
          "usepngformat=1\nusejpgformat=0\nusenewfilename=0\nuseorgfilename=1\nuseexifdata=0\n"),
    BATCH("tif-tiled", "text.tile=1\npic.tile=1\nframeborder=9\n",
          "usetifformat=1\nusejpgformat=0\n"),
};

// Turns "a=b\nc=d" into ordered pairs.
std::vector<std::pair<QString, QString>> keyLines(const QString& text) {
    std::vector<std::pair<QString, QString>> lines;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Only the first '=' divides, so a value may hold further ones. A line without any gives
        // -1, and then both key and value are the whole line.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        lines.emplace_back(line.left(equals), line.mid(equals + 1));
    }
    return lines;
}

// The base lines with the case's lines over them, keys in the base's order first.
std::vector<std::pair<QString, QString>> merged(const char* base, const char* over) {
    std::vector<std::pair<QString, QString>> lines = keyLines(QString::fromUtf8(base));
    for (const auto& [key, value] : keyLines(QString::fromUtf8(over))) {
        // A key already present keeps its place and takes the new value; an unknown one goes to
        // the end. The list being searched grows as it goes, so with a repeated key the last line
        // wins. The anchor cases rely on this: number 8 first sets textmiddle.bottom to 0, as all
        // of them do, and then to 1.
        auto same = std::find_if(lines.begin(), lines.end(),
                                 [&](const auto& line) { return line.first == key; });
        if (same != lines.end())
            same->second = value;
        else
            lines.emplace_back(key, value);
    }
    return lines;
}

// Gives 64 lower-case hex digits, so the table stays small and a digest never brings a space or a
// line break into it.
QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString goldenTable() {
    return pathForTestFile(QStringLiteral("golden/outputs.txt"));
}

} // namespace

// The table's lines of one case, "<case> <entry> <value>", in the order written.
QStringList recordedLines(const QString& name) {
    QStringList lines;
    // The space belongs to the prefix: without it "jpeg-q1" would also collect the lines of
    // "jpeg-q10" and "jpeg-q100". A name with no lines gives an empty list, which the tests treat
    // as a failure.
    const QString prefix = name + QLatin1Char(' ');
    for (const QString& line : QString::fromUtf8(readBytes(goldenTable())).split(QLatin1Char('\n')))
        if (line.startsWith(prefix))
            lines << line;
    return lines;
}

// Replaces the case's lines in the table, keeping the order of the cases in Cases.
void recordLines(const QString& name, const QStringList& caseLines) {
    // The whole table is read, changed in memory and written back for each case, so cases have to
    // be recorded one after another, not by several processes at once.
    std::map<QString, QStringList> byCase;
    for (const QString& line :
         QString::fromUtf8(readBytes(goldenTable())).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        byCase[line.section(QLatin1Char(' '), 0, 0)] << line;
    // Assigned, not appended, so the line of a file that the case no longer writes disappears from
    // the table.
    byCase[name] = caseLines;
    QByteArray text;
    // Walking the cases instead of the map gives the order of Cases rather than the alphabetical
    // one, so recording a single case leaves the other lines where they were. Lines whose case is
    // no longer in Cases are dropped here, and a case not yet recorded adds nothing.
    for (const GoldenCase& c : goldenCases())
        for (const QString& line : byCase[QString::fromUtf8(c.name)])
            text += line.toUtf8() + '\n';
    writeBytes(goldenTable(), text);
}

// True only for the number 1. An unset variable, or text that is not a number, reads as 0, so an
// ordinary run compares and never touches the table.
bool writingGoldenTable() {
    return qEnvironmentVariableIntValue("TESSARIN_GOLDEN_WRITE") == 1;
}

// The list is built at the first call and kept until the program ends, so the reference stays
// valid and tests may hold on to single cases.
const std::vector<GoldenCase>& goldenCases() {
    static const std::vector<GoldenCase> cases(std::begin(Cases), std::end(Cases));
    return cases;
}

// Puts the case on disk: the sources first, then the configuration in the program folder. It
// throws when a source has no content or cannot be dated, which ends the case as a failure before
// any command runs. The root is set in the initialisers because output() and sources() already
// build on it in the body.
GoldenWork::GoldenWork(const GoldenCase& c, const QString& programFolder, const QString& root)
    : m_name(QString::fromUtf8(c.name)), m_root(root),
      m_configuration(programFolder + QStringLiteral("/Standard.ini")) {
    // Compose is given a file path inside this folder. An empty folder leaves no trace in the
    // lines, as only files are listed.
    QDir().mkpath(output());
    // Entries are divided at single spaces, so neither a name nor a "@text:" content may hold one;
    // hence the hyphen in "kein-Bild".
    for (const QString& pair : QString::fromUtf8(c.sources).split(QLatin1Char(' '))) {
        const QString name = pair.section(QLatin1Char('='), 0, 0);
        const QString from = pair.section(QLatin1Char('='), 1);
        QByteArray bytes;
        // "@cut:9000:golden/camera.jpg" takes the first 9000 bytes of that file, which makes a
        // damaged picture. "@text:kein-Bild" makes a file holding just the text after the sixth
        // character. Anything else names a test file that is copied whole.
        if (from.startsWith(QLatin1String("@cut:")))
            bytes = readBytes(pathForTestFile(from.section(QLatin1Char(':'), 2)))
                        .left(from.section(QLatin1Char(':'), 1, 1).toInt());
        else if (from.startsWith(QLatin1String("@text:")))
            bytes = from.mid(6).toUtf8();
        else
            bytes = readBytes(pathForTestFile(from));
        // Empty content stops the case here, so that a mistyped or absent test file is not
        // recorded as if it were a picture the program could not read.
        if (bytes.isEmpty())
            throw std::runtime_error("no golden source " + from.toStdString());
        const QString path = sources() + QLatin1Char('/') + name;
        // Names may hold folders, as the batch's "w/w/c.jpg" does. This also creates the sources
        // folder itself.
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeBytes(path, bytes);
        // Every source gets the same fixed modification time, so output that draws on the file's
        // date does not change with the day of the run. It is set after the content is written,
        // since writing would renew it. The file must be open for setFileTime, and ReadWrite opens
        // it without emptying it.
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite) ||
            !file.setFileTime(QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7)),
                              QFileDevice::FileModificationTime))
            throw std::runtime_error("cannot date " + path.toStdString());
        // Kept in the order of the entries, which is the order the commands receive them in. The
        // paths also serve fileLines(), which leaves them out of what was written.
        m_pictures << path;
    }
    IniFile ini(m_configuration);
    // The value is taken as a copy because replace() changes its string in place. "@WORK@/ausgabe"
    // becomes the path that output() gives, and "@DATA@/golden/logo.png" a file in the test data
    // folder.
    auto expand = [&](QString value) {
        return value.replace(QLatin1String("@DATA@"), QStringLiteral(TESSARIN_TEST_DATA))
            .replace(QLatin1String("@WORK@"), root);
    };
    // Base comes first and the case's own lines go over it, so a case states only what differs,
    // and changing a line of Base alters every case that does not override it.
    for (const auto& [key, value] : merged(Base, c.settings))
        ini.writeString(QStringLiteral("Settings"), key, expand(value));
    for (const auto& [key, value] : merged(WizardBase, c.wizard))
        ini.writeString(QStringLiteral("Wizard Section"), key, expand(value));
    ini.save();
}

QString GoldenWork::sources() const {
    return m_root + QStringLiteral("/quelle");
}

// The case "protect-tif-outputpath" spells this folder out as "@WORK@/ausgabe"; renaming it here
// alone would send that case elsewhere.
QString GoldenWork::output() const {
    return m_root + QStringLiteral("/ausgabe");
}

// Readers of the table split at spaces, so the name and the entry must hold none. Only the value,
// coming last, is free to.
QString GoldenWork::line(const QString& entry, const QString& value) const {
    return m_name + QLatin1Char(' ') + entry + QLatin1Char(' ') + value;
}

// The tests compare the joined text, so the order is part of the format: status, running number,
// the two digests of the printed text, then the files. Changing it would mean recording the whole
// table again.
QStringList GoldenWork::lines(int status, const QString& out, const QString& err) const {
    // The temporary folder has a new name in each run, and its path in a message would change the
    // digest. With the root "/tmp/x", the text "/tmp/x/ausgabe/out.jpg" is hashed as
    // "@/ausgabe/out.jpg".
    auto normalised = [&](QString text) {
        return text.replace(m_root, QStringLiteral("@")).toUtf8();
    };
    QStringList lines{line(QStringLiteral(":status"), QString::number(status))};
    // The list is never empty: the running number always stands first, and the files follow from
    // the second line on.
    const QStringList files = fileLines();
    lines << files.first();
    lines << line(QStringLiteral(":stdout"), sha256(normalised(out)));
    lines << line(QStringLiteral(":stderr"), sha256(normalised(err)));
    lines << files.mid(1);
    return lines;
}

// Describes the state at the moment of the call, so it belongs after the command. It stands apart
// from lines() because the desktop test has no exit status or printed text to compare. The
// configuration is opened anew to get the number the command left, not the one the constructor
// wrote; a missing key gives an empty value.
QStringList GoldenWork::fileLines() const {
    QStringList lines{line(QStringLiteral(":lfdnr"),
                           IniFile(m_configuration)
                               .value(QStringLiteral("Settings"), QStringLiteral("lfdnr"))
                               .value_or(QString()))};
    QStringList written;
    // Hidden files are included, so a leftover of that kind shows up as an extra line.
    QDirIterator files(m_root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (!m_pictures.contains(path))
            written << path;
    }
    // The iterator promises no order. All paths begin with the same root, so sorting them before
    // it is replaced gives the same order in every run.
    written.sort();
    // The copy is needed because replace() changes its string. A space in a file name becomes a
    // middle dot, so "Bild 1.jpg" stays a single field. File entries begin with '@' and the others
    // with ':', which is how the desktop test tells them apart.
    for (const QString& path : written)
        lines << line(
            QString(path).replace(m_root, QStringLiteral("@")).replace(QLatin1Char(' '), u'\u00B7'),
            sha256(readBytes(path)));
    return lines;
}

} // namespace tessarin::test
