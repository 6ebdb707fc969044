#include "picturefiles/PictureFormats.h"

#include <algorithm>
#include <cstring>

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "picturefiles/Bmp2Tiff.h"
#include "picturefiles/BmpReader.h"
#include "picturefiles/BmpWriter.h"
#include "picturefiles/ColourProfile.h"
#include "picturefiles/GifReader.h"
#include "picturefiles/GifWriter.h"
#include "picturefiles/HeifReader.h"
#include "picturefiles/MetafileReader.h"
#include "picturefiles/PngReader.h"
#include "picturefiles/PngWriter.h"
#include "picturefiles/TiffReader.h"
#include "picturefiles/UprightRows.h"
#include "picturefiles/WebpReader.h"
#include "picturefiles/jpeg/JpegReader.h"

namespace tessarin {

namespace {

using decoding::readWholeFile;

// --- Readers --------------------------------------------------------------------------

ReadPicture readTiff(const QString& path) {
    const QByteArray bytes = readWholeFile(path);
    TiffPicture tiff = decodeTiff(bytes);
    ReadPicture read;
    if (tiff.result == TiffPicture::Undecodable)
        read.result = ReadPicture::Undecodable;
    else if (tiff.result != TiffPicture::Decoded)
        read.result = ReadPicture::NotOfThisFormat;
    read.bitmap = std::move(tiff.bitmap);
    read.fileBitDepth = 24;
    read.alpha = std::move(tiff.alpha);
    read.iccProfile = std::move(tiff.iccProfile);
    if (read.result == ReadPicture::Decoded)
        read.metadata = ImageMetadata::fromTiff(bytes);
    return read;
}

ReadPicture readJpeg(const QString& path) {
    const QByteArray bytes = readWholeFile(path);
    // The metadata first: its orientation turns the rows upright while they are decoded,
    // and its colour profile goes with the pixels.
    return readJpegBytes(bytes, jpegFileMetadata(path, bytes));
}

} // namespace

ReadPicture readJpegBytes(const QByteArray& bytes, std::unique_ptr<ImageMetadata> metadata) {
    ReadPicture read;
    read.metadata = std::move(metadata);
    read.bitmap =
        decodeJpeg(bytes, read.metadata ? read.metadata->exifOrientation() : 0, &read.damage);
    read.fileBitDepth = 24;
    if (read.metadata)
        read.iccProfile = read.metadata->iccProfile();
    return read;
}

namespace {

ReadPicture readGif(const QString& path) {
    ReadPicture read;
    read.bitmap = readGifFile(path, &read.alpha);
    read.fileBitDepth = 8;
    return read;
}

ReadPicture readBmp(const QString& path) {
    BmpPicture bmp = readBmpFile(path);
    ReadPicture read;
    read.bitmap = std::move(bmp.bitmap);
    read.fileBitDepth = bmp.fileBitDepth;
    return read;
}

ReadPicture readMetafilePicture(const QString& path) {
    ReadPicture read;
    read.bitmap = readMetafile(path);
    read.fileBitDepth = 32;
    return read;
}

ReadPicture readPng(const QString& path) {
    PngPicture png = readPngFile(path);
    ReadPicture read;
    read.bitmap = std::move(png.bitmap);
    read.alpha = std::move(png.alpha);
    read.iccProfile = std::move(png.iccProfile);
    return read;
}

// HEIC, AVIF and WebP: the picture and its metadata blocks. A WebP file has no turn of its
// own: its EXIF orientation says how it is shown, as for a JPEG. HEIF and AVIF turn by
// their own boxes (done by the decoder).
ReadPicture readBlockPicture(const QString& path, const char* format) {
    const QByteArray bytes = readWholeFile(path);
    const bool webp = std::strcmp(format, "WEBP") == 0;
    BlockPicture picture = webp ? decodeWebp(bytes) : decodeHeif(bytes, format);
    ReadPicture read;
    read.metadata = ImageMetadata::fromBlocks(picture.exif, picture.xmp, picture.icc);
    const int orientation = webp && read.metadata ? read.metadata->exifOrientation() : 0;
    if (isOrientation(orientation) && orientation != 1) {
        QImage upright = uprightPicture(picture.bitmap, orientation);
        if (upright.isNull())
            throw Error(ErrorKind::TooLarge,
                        QStringLiteral("WEBP-Datei: nicht genug Speicher für das Bild"));
        picture.alpha = uprightAlpha(picture.alpha, orientation);
        picture.bitmap = std::move(upright);
    }
    read.bitmap = std::move(picture.bitmap);
    read.fileBitDepth = 24;
    read.alpha = std::move(picture.alpha);
    if (read.metadata)
        read.iccProfile = read.metadata->iccProfile();
    return read;
}

ReadPicture readHeic(const QString& path) {
    return readBlockPicture(path, "HEIC");
}

ReadPicture readAvif(const QString& path) {
    return readBlockPicture(path, "AVIF");
}

ReadPicture readWebp(const QString& path) {
    return readBlockPicture(path, "WEBP");
}

// --- Writers ----------------------------------------------------------------------------
// PNG and TIFF carry the picture's colour profile and the XMP packet; GIF and BMP cannot
// carry a profile, so their pixels are converted to sRGB, which every viewer assumes for
// them.

void writeJpegJob(const PictureWrite& job) {
    writeFileAtomically(job.file, job.jpegFile);
}

void writeGifJob(const PictureWrite& job) {
    Picture& picture = job.picture;
    // The conversion goes into the held picture, as the colour reduction does, so that a
    // later save in another format writes what the GIF shows.
    const QImage srgb = ColourProfile::toSrgb(picture.bitmap(), picture.iccProfile());
    if (srgb.cacheKey() != picture.bitmap().cacheKey())
        picture.setBitmap(srgb, picture.fileBitDepth());
    // A palette picture has at most 256 colours already and is written as it is.
    if (picture.bitmap().format() != QImage::Format_Indexed8)
        picture.setBitmap(reduceTo256Colours(picture.bitmap()), 8);
    writeGif(picture.bitmap(), job.file);
}

void writeBmpJob(const PictureWrite& job) {
    writeBmp(ColourProfile::toSrgb(job.picture.bitmap(), job.picture.iccProfile()),
             job.picture.fileBitDepth(), job.file);
}

void writePngJob(const PictureWrite& job) {
    writePng(job.picture.bitmap(), job.file, job.pngFilter, job.picture.iccProfile(),
             job.blocks.xmp);
}

void writeTifJob(const PictureWrite& job) {
    WriteTiff(job.file, job.picture.bitmap(), job.picture.fileBitDepth(), job.picture.iccProfile(),
              job.blocks.xmp);
}

void writeWebpJob(const PictureWrite& job) {
    writeFileAtomically(
        job.file, encodeWebp(job.picture.bitmap(), job.quality, job.webpLossless, job.blocks));
}

void writeAvifJob(const PictureWrite& job) {
    writeFileAtomically(job.file, encodeAvif(job.picture.bitmap(), job.quality, job.blocks));
}

} // namespace

const std::vector<PictureFormat>& pictureFormats() {
    using decoding::bmpHeaderSize;
    using decoding::gifHeaderSize;
    using decoding::heifHeaderSize;
    using decoding::jpegHeaderSize;
    using decoding::metafileHeaderSize;
    using decoding::pngHeaderSize;
    using decoding::tiffHeaderSize;
    using decoding::webpHeaderSize;
    constexpr auto Chain = LoaderStep::Chain;
    constexpr auto OnItsOwn = LoaderStep::OnItsOwn;
    constexpr auto Newer = LoaderStep::Newer;
    // The loader's order: the chain TIF, JPG, GIF, BMP; then WMF, EMF and PNG each on their
    // own; then HEIC, AVIF and WebP for a path none of those takes.
    // clang-format off
    static const std::vector<PictureFormat> formats = {
        //  text    path texts            step    order reader               header size
        //  writer        extension  exif   xmp    metadata own    search        output radio
        //  saveformat, save-as rank, the open dialog's caption and patterns
        {"BMP",  {".BMP",  nullptr}, Chain,    4,  readBmp,             bmpHeaderSize,
         writeBmpJob,  ".bmp",    false, false, false,   "BMP", "searchbmp",  "usebmpformat",
         0, 3, "Bitmaps", "*.bmp"},
        {"GIF",  {".GIF",  nullptr}, Chain,    3,  readGif,             gifHeaderSize,
         writeGifJob,  ".gif",    false, false, false,   "GIF", "searchgif",  "usegifformat",
         1, 4, "Graphics Interchange Format", "*.gif"},
        {"JPG",  {".JP",   nullptr}, Chain,    2,  readJpeg,            jpegHeaderSize,
         writeJpegJob, ".jpg",    false, false, true,    "JPG", "searchjpg",  "usejpgformat",
         2, 1, "JPEG-Datei", "*.jpg *.jpeg"},
        {"PNG",  {".PNG",  nullptr}, OnItsOwn, 7,  readPng,             pngHeaderSize,
         writePngJob,  ".png",    false, true,  false,   "PNG", "searchpng",  "usepngformat",
         3, 2, "Portable Network Graphics", "*.png"},
        {"TIF",  {".TIF",  nullptr}, Chain,    1,  readTiff,            tiffHeaderSize,
         writeTifJob,  ".tif",    false, true,  true,    "TIF", "searchtif",  "usetifformat",
         4, 7, "TIF-Dateien", "*.tif *.tiff"},
        {"WEBP", {".WEBP", nullptr}, Newer,    10, readWebp,            webpHeaderSize,
         writeWebpJob, ".webp",   true,  true,  true,    "WEBP", "searchwebp", "usewebpformat",
         5, 5, "WebP-Dateien", "*.webp"},
        {"AVIF", {".AVIF", nullptr}, Newer,    9,  readAvif,            heifHeaderSize,
         writeAvifJob, ".avif",   true,  true,  true,    "AVIF", "searchavif", "useavifformat",
         6, 6, "AVIF-Dateien", "*.avif"},
        // A metafile is drawn into a bitmap and then counts as a JPEG picture.
        {"JPG",  {".WMF",  nullptr}, OnItsOwn, 5,  readMetafilePicture, metafileHeaderSize,
         nullptr,      nullptr,   false, false, false,   "JPG", "searchwmf",  nullptr,
         -1, 0, "Windows Meta Files", "*.wmf"},
        {"JPG",  {".EMF",  nullptr}, OnItsOwn, 6,  readMetafilePicture, metafileHeaderSize,
         nullptr,      nullptr,   false, false, false,   "JPG", "searchwmf",  nullptr,
         -1, 0, "Enhanced Meta Files", "*.emf"},
        // There is no HEIC writer: a HEIC picture saved in its own format is written as JPEG.
        {"HEIC", {".HEIC", ".HEIF"}, Newer,    8,  readHeic,            heifHeaderSize,
         nullptr,      nullptr,   false, false, true,    "JPG", "searchheic", nullptr,
         -1, 0, "HEIC-Dateien", "*.heic *.heif"},
    };
    // clang-format on
    return formats;
}

bool readsAsMetafile(const QString& path) {
    for (const PictureFormat* format : readersOfPath(path))
        if (format->read == readMetafilePicture)
            return true;
    return false;
}

std::unique_ptr<ImageMetadata> jpegFileMetadata(const QString& path, const QByteArray& bytes) {
    return ImageMetadata::readsFile(path) ? ImageMetadata::readBytes(bytes)
                                          : std::make_unique<ImageMetadata>();
}

const PictureFormat* formatOfText(const QString& text) {
    for (const PictureFormat& format : pictureFormats())
        if (text == QLatin1String(format.text))
            return &format;
    return nullptr;
}

const PictureFormat* writerOfText(const QString& text) {
    for (const PictureFormat& format : pictureFormats())
        if (format.write && text == QLatin1String(format.text))
            return &format;
    return nullptr;
}

QString asciiUpper(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return out;
}

bool pathNames(const PictureFormat& format, const QString& upperPath) {
    for (const char* text : format.pathTexts)
        if (text && upperPath.contains(QLatin1String(text)))
            return true;
    return false;
}

std::vector<const PictureFormat*> readersOfPath(const QString& path) {
    const QString upper = asciiUpper(path);
    std::vector<const PictureFormat*> inOrder;
    for (const PictureFormat& format : pictureFormats())
        inOrder.push_back(&format);
    std::sort(inOrder.begin(), inOrder.end(), [](const PictureFormat* a, const PictureFormat* b) {
        return a->loaderOrder < b->loaderOrder;
    });
    std::vector<const PictureFormat*> readers;
    bool chainTaken = false;
    bool newerTaken = false;
    for (const PictureFormat* format : inOrder) {
        if (!pathNames(*format, upper))
            continue;
        switch (format->step) {
        case LoaderStep::Chain:
            if (!chainTaken)
                readers.push_back(format);
            chainTaken = true;
            break;
        case LoaderStep::OnItsOwn:
            readers.push_back(format);
            break;
        case LoaderStep::Newer:
            // Only for a path that none of the formats the loader knew first takes, so that
            // no path that loaded before changes its decoder.
            if (readers.empty() && !newerTaken)
                readers.push_back(format);
            newerTaken = true;
            break;
        }
    }
    return readers;
}

QStringList formatPatterns(bool writable) {
    QStringList patterns;
    for (const PictureFormat& format : pictureFormats())
        if (!writable || format.write)
            patterns << QString::fromLatin1(format.patterns).split(QLatin1Char(' '));
    return patterns;
}

} // namespace tessarin
