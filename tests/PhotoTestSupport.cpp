/*
 * Builds small JPEG test inputs and reads results back for checking. Four-coloured pictures are
 * made and re-oriented so that each corner stays recognisable, and EXIF, ICC and XMP data are
 * produced either through a library or as hand-built marker segments with deliberate gaps or wrong
 * numbers. The reading side walks the header segments, asks libjpeg for the profile and sampling,
 * or runs external tools and gathers their warnings per file. The functions share no state; byte
 * arrays and images pass from one to the next. The same P3 profile serves both as bytes to embed
 * and as the source for expected colours.
 */
#include "PhotoTestSupport.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <QCryptographicHash>
#include <QProcess>
#include <QStandardPaths>

#include <exiv2/exiv2.hpp>
#include <jpeglib.h>
#include <lcms2.h>

#include "picturefiles/jpeg/JPEG_IO.h"

namespace tessarin::test {

namespace {

// High byte first, the order JPEG markers use whatever the host's own order: 0x1234 becomes 12 34.
// Bits above the low sixteen are dropped.
QByteArray be16(int value) {
    QByteArray b(2, '\0');
    b[0] = char((value >> 8) & 0xff);
    b[1] = char(value & 0xff);
    return b;
}

// Splits the value into two big-endian halves, so 70000 (0x00011170) becomes 00 01 11 70.
QByteArray be32(quint32 value) {
    return be16(int(value >> 16)) + be16(int(value & 0xffff));
}

// The length field counts its own two bytes but not the marker's, so a 14-byte payload states 16
// and the segment takes 18 bytes. As the field has sixteen bits, a payload may hold at most 65533
// bytes.
QByteArray segment(int marker, const QByteArray& payload) {
    return QByteArray(1, '\xff') + char(marker) + be16(int(payload.size()) + 2) + payload;
}

// The caller owns the returned profile and must close it with cmsCloseProfile.
cmsHPROFILE p3() {
    // Display P3: DCI-P3 primaries, D65 white, the sRGB tone curve.
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {
        {0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    // Parametric type 4 takes its values as g, a, b, c, d: (aX + b)^g from d upwards, and the
    // straight line cX below it.
    const cmsFloat64Number srgbCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
    // All three channels share one curve object, so it is freed once, after the profile has taken
    // its own copies.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(description, "en", "US", "Display P3 (Tessarin test)");
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
    cmsMLUfree(description);
    return profile;
}

// libjpeg only knows the address of pub. It has to stay the first member, because errorExit casts
// that address back to the whole struct to reach jump.
struct ErrorJump {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg requires that this handler does not return, and its default one ends the process.
// Jumping back to readJpegHeader turns a broken JPEG into a plain false instead.
[[noreturn]] void errorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1);
}

// Runs a reader of the JPEG's header; false when libjpeg cannot read it.
template <typename Read> bool readJpegHeader(const QByteArray& jpeg, Read read) {
    jpeg_decompress_struct cinfo;
    ErrorJump err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    // setjmp yields 0 on the first pass and 1 when errorExit jumps here, which releases the
    // decoder and reports failure.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    // Must come before jpeg_read_header, which otherwise discards APP2 markers and leaves
    // jpeg_read_icc_profile nothing to assemble. The 0xFFFF limit keeps each segment whole.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    // The decoder is destroyed right after this call, so the callback has to copy whatever it
    // wants to keep.
    read(cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace

// Halves are rounded down, so with an odd size the right and bottom parts get the extra pixel: a
// width of 5 gives columns 0-1 to the left and 2-4 to the right.
QImage quadrantPicture(int width, int height) {
    QImage image(width, height, QImage::Format_BGR888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Quadrant q = y < height / 2 ? (x < width / 2 ? TopLeft : TopRight)
                                              : (x < width / 2 ? BottomLeft : BottomRight);
            image.setPixel(x, y, quadrantColour(q));
        }
    return image;
}

// Any two of these colours differ by at least 180 in some channel, which leaves ample room for a
// tolerance when a lossy picture is compared.
QRgb quadrantColour(Quadrant q) {
    switch (q) {
    case TopLeft:
        return qRgb(220, 30, 30);
    case TopRight:
        return qRgb(30, 200, 40);
    case BottomLeft:
        return qRgb(30, 40, 220);
    case BottomRight:
    default:
        return qRgb(230, 220, 40);
    }
}

// Samples the middle of the quadrant, away from the borders where compression mixes neighbouring
// colours. In a 16x12 picture the top left is read at (4, 3) and the bottom right at (12, 9).
QRgb quadrantSample(const QImage& bitmap, Quadrant q) {
    const int x = (q == TopLeft || q == BottomLeft) ? bitmap.width() / 4 : bitmap.width() * 3 / 4;
    const int y = (q == TopLeft || q == TopRight) ? bitmap.height() / 4 : bitmap.height() * 3 / 4;
    return bitmap.pixel(x, y);
}

// Each channel must be within the tolerance on its own, limit included; alpha is ignored.
bool near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Inverse of what a viewer does: the result, shown with the given EXIF orientation, looks like
// upright again. Values 5 to 8 exchange width and height; 1 and values outside 2 to 8 give an
// unchanged copy.
QImage storedAs(const QImage& upright, int orientation) {
    const bool swaps = orientation >= 5 && orientation <= 8;
    const int w = swaps ? upright.height() : upright.width(); // stored
    const int h = swaps ? upright.width() : upright.height();
    QImage stored(w, h, QImage::Format_BGR888);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            // Where stored pixel (row r, column c) appears in the upright picture.
            int x = c, y = r;
            // Example for 6: an upright 4x3 picture is stored 3 wide and 4 high, and stored pixel
            // (0, 0) comes from x = 4 - 1 - 0 = 3, y = 0, the upright top right corner. In the
            // swapped cases x runs with r and y with c, which keeps both inside the upright
            // picture.
            switch (orientation) {
            case 2:
                x = w - 1 - c;
                break;
            case 3:
                x = w - 1 - c;
                y = h - 1 - r;
                break;
            case 4:
                y = h - 1 - r;
                break;
            case 5:
                x = r;
                y = c;
                break;
            case 6:
                x = h - 1 - r;
                y = c;
                break;
            case 7:
                x = h - 1 - r;
                y = w - 1 - c;
                break;
            case 8:
                x = r;
                y = w - 1 - c;
                break;
            default:
                break;
            }
            stored.setPixel(c, r, upright.pixel(x, y));
        }
    return stored;
}

QByteArray jpegWithExif(const QByteArray& jpeg, const ExifFields& fields) {
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.constData()),
                                           long(jpeg.size()));
    // Reading first lets the metadata already in the JPEG survive writeMetadata; only the EXIF
    // block is replaced, by the one built from scratch below.
    image->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Tessarin";
    exif["Exif.Image.Model"] = "Testkamera";
    exif["Exif.Image.XResolution"] = Exiv2::URational(72, 1);
    exif["Exif.Image.YResolution"] = Exiv2::URational(72, 1);
    exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
    exif["Exif.Image.YCbCrPositioning"] = uint16_t(1);
    // A negative value leaves the tag out altogether. Others are written as given, so 0 or 9 can
    // be used to produce an orientation outside the defined 1 to 8.
    if (fields.orientation >= 0)
        exif["Exif.Image.Orientation"] = uint16_t(fields.orientation);
    // read() parses decimal byte values, not characters, which is why the version digits are given
    // as their ASCII codes.
    Exiv2::DataValue version(Exiv2::undefined);
    version.read("48 50 51 50"); // "0232"
    exif.add(Exiv2::ExifKey("Exif.Photo.ExifVersion"), &version);
    Exiv2::DataValue components(Exiv2::undefined);
    components.read("1 2 3 0");
    exif.add(Exiv2::ExifKey("Exif.Photo.ComponentsConfiguration"), &components);
    Exiv2::DataValue flashpix(Exiv2::undefined);
    flashpix.read("48 49 48 48"); // "0100"
    exif.add(Exiv2::ExifKey("Exif.Photo.FlashpixVersion"), &flashpix);
    exif["Exif.Photo.ColorSpace"] = uint16_t(1);
    exif["Exif.Photo.DateTimeOriginal"] = "2024:05:17 10:11:12";
    // QSize counts as empty when either side is zero or less, so the two dimensions are written
    // together or not at all.
    if (!fields.pixelSize.isEmpty()) {
        exif["Exif.Photo.PixelXDimension"] = uint32_t(fields.pixelSize.width());
        exif["Exif.Photo.PixelYDimension"] = uint32_t(fields.pixelSize.height());
    }
    if (fields.gps) {
        Exiv2::DataValue gpsVersion(Exiv2::unsignedByte);
        gpsVersion.read("2 3 0 0");
        exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSVersionID"), &gpsVersion);
        exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
        Exiv2::URationalValue latitude;
        // Degrees, minutes and seconds as fractions: 1234/100 is 12.34 seconds.
        latitude.read("52/1 31/1 1234/100");
        exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude"), &latitude);
        exif["Exif.GPSInfo.GPSLongitudeRef"] = "E";
        Exiv2::URationalValue longitude;
        longitude.read("13/1 24/1 567/100");
        exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLongitude"), &longitude);
    }
    if (fields.thumbnail) {
        // A real small JPEG, as cameras put it there.
        const QByteArray thumb = encodeJpeg(quadrantPicture(16, 12), 60);
        Exiv2::ExifThumb(exif).setJpegThumbnail(
            reinterpret_cast<const Exiv2::byte*>(thumb.constData()), long(thumb.size()),
            Exiv2::URational(72, 1), Exiv2::URational(72, 1), 2);
    }
    // The image takes a copy of the data, so every tag and the thumbnail must be in place before
    // this call.
    image->setExifData(exif);
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    // The rewritten JPEG lives in the image's in-memory stream. Reading starts at the current
    // position, hence the rewind, and the size is asked for only now because writing has changed
    // it.
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf buffer = io.read(long(io.size()));
    return QByteArray(reinterpret_cast<const char*>(buffer.pData_), qsizetype(buffer.size_));
}

QByteArray displayP3Profile() {
    cmsHPROFILE profile = p3();
    cmsUInt32Number size = 0;
    // With no buffer this call only reports the size needed; the second one fills the array
    // allocated from it.
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(qsizetype(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Gives the expected value for a P3 colour after conversion to 8-bit sRGB. Colours outside the
// sRGB gamut end up limited to the range 0 to 255.
QRgb p3ToSrgb(QRgb colour) {
    cmsHPROFILE source = p3();
    cmsHPROFILE target = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform =
        cmsCreateTransform(source, TYPE_RGB_8, target, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    const unsigned char in[3] = {uchar(qRed(colour)), uchar(qGreen(colour)), uchar(qBlue(colour))};
    unsigned char out[3] = {};
    cmsDoTransform(transform, in, out, 1);
    cmsDeleteTransform(transform);
    cmsCloseProfile(target);
    cmsCloseProfile(source);
    return qRgb(out[0], out[1], out[2]);
}

// Splits a profile into APP2 segments whose numbering can be falsified. Entries in numbers replace
// the sequence numbers from the front, with the rest counting on as i + 1, and a positive count
// replaces the stated total. pieces must be at least 1.
QList<QByteArray> iccSegments(const QByteArray& profile, int pieces, const QList<int>& numbers,
                              int count) {
    QList<QByteArray> out;
    // Rounded up so that no bytes are left over: 1000 bytes in 3 pieces give 334, 334 and 332. For
    // very small profiles the last pieces may be empty, yet they still get a segment.
    const qsizetype piece = (profile.size() + pieces - 1) / pieces;
    for (int i = 0; i < pieces; ++i) {
        const int number = i < numbers.size() ? numbers[i] : i + 1;
        const int stated = count > 0 ? count : pieces;
        // The explicit 12 keeps the terminating zero, which belongs to the identifier. Sequence
        // number and total follow as one byte each.
        out << segment(0xE2, QByteArray("ICC_PROFILE\0", 12) + char(number) + char(stated) +
                                 profile.mid(i * piece, piece));
    }
    return out;
}

// Entries have the form name=value and are split at the first equals sign, so a value may contain
// more of them. Element values are escaped here; attribute values go in as they stand and must
// already be valid between double quotes.
QByteArray xmpPacket(const QStringList& attributes, const QStringList& elements) {
    QString attributeText;
    for (const QString& a : attributes) {
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        attributeText += QStringLiteral("\n   %1=\"%2\"").arg(a.left(eq), a.mid(eq + 1));
    }
    QString elementText;
    for (const QString& e : elements) {
        const qsizetype eq = e.indexOf(QLatin1Char('='));
        elementText +=
            QStringLiteral("\n   <%1>%2</%1>").arg(e.left(eq), e.mid(eq + 1).toHtmlEscaped());
    }
    // The three texts are filled in by a single arg call, so a percent sequence inside one value
    // is not taken for a placeholder. The 200 spaces are the customary padding that lets a writer
    // edit the packet in place.
    const QString text =
        QStringLiteral(
            "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
            " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
            "  <rdf:Description rdf:about=\"\"\n"
            "   xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
            "   xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"\n"
            "   xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"\n"
            "   xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\"%1>\n"
            "   <dc:creator><rdf:Seq><rdf:li>Max Mustermann</rdf:li></rdf:Seq></dc:creator>\n"
            "   <dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">\xC2\xA9 2024 Max "
            "Mustermann</rdf:li></rdf:Alt></dc:rights>%2\n"
            "  </rdf:Description>\n"
            " </rdf:RDF>\n"
            "</x:xmpmeta>\n"
            "%3\n"
            "<?xpacket end=\"w\"?>")
            .arg(attributeText, elementText, QString(200, QLatin1Char(' ')));
    return text.toUtf8();
}

// The 29 bytes include the identifier's terminating zero, which separates it from the packet. That
// leaves 65504 bytes for the packet in one segment.
QByteArray xmpSegment(const QByteArray& packet) {
    return segment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + packet);
}

// historyLength sets the exact size of the filler, and so that of the whole extension: for 30, the
// 25-byte phrase is added twice and cut back from 50.
QByteArray xmpExtension(int historyLength) {
    QByteArray history;
    while (history.size() < historyLength)
        history += "Bearbeitet mit Tessarin; ";
    history.truncate(historyLength);
    return QByteArray("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                      "<rdf:Description rdf:about=\"\" "
                      "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
                      "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\">"
                      "<photoshop:History>") +
           history +
           "</photoshop:History><exif:GPSAltitude>3400/10</exif:GPSAltitude>"
           "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// Extended XMP is identified by the MD5 of the complete extension as 32 uppercase hex digits. The
// main packet must quote the same value for a reader to join the two.
QByteArray xmpGuid(const QByteArray& extension) {
    return QCryptographicHash::hash(extension, QCryptographicHash::Md5).toHex().toUpper();
}

// Leaves out the chunk with index skipChunk while the others keep their true offsets and the full
// size. With 100 bytes and a chunkSize of 40 the offsets are 0, 40 and 80; skipping 1 leaves 0 and
// 80. A negative skipChunk drops none. chunkSize must be positive, or the loop would not advance.
QList<QByteArray> xmpExtensionSegments(const QByteArray& extension, int chunkSize, int skipChunk) {
    QList<QByteArray> out;
    const QByteArray guid = xmpGuid(extension);
    int index = 0;
    for (qsizetype at = 0; at < extension.size(); at += chunkSize, ++index) {
        if (index == skipChunk)
            continue;
        // Identifier with its zero (35), GUID (32), full size (4) and offset (4) take 75 bytes, so
        // a chunk can hold at most 65458.
        out << segment(0xE1, QByteArray("http://ns.adobe.com/xmp/extension/\0", 35) + guid +
                                 be32(quint32(extension.size())) + be32(quint32(at)) +
                                 extension.mid(at, chunkSize));
    }
    return out;
}

// Returns each segment whole, with marker and length bytes, in file order. The walk starts behind
// the two-byte start marker and ends at the scan data, the end marker, a byte other than 0xFF or
// fewer than four remaining bytes.
QList<QByteArray> jpegHeaderSegments(const QByteArray& jpeg) {
    QList<QByteArray> out;
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size() && uchar(jpeg[pos]) == 0xFF) {
        const int marker = uchar(jpeg[pos + 1]);
        if (marker == 0xDA || marker == 0xD9)
            break;
        // The stated length leaves out the two marker bytes, hence the + 2: a length of 16 means
        // 18 bytes to copy and to step over.
        const int length = uchar(jpeg[pos + 2]) << 8 | uchar(jpeg[pos + 3]);
        out << jpeg.mid(pos, length + 2);
        pos += length + 2;
    }
    return out;
}

// Empty when the header cannot be read or libjpeg finds no complete, consistently numbered
// profile.
QByteArray jpegIccProfile(const QByteArray& jpeg) {
    QByteArray profile;
    readJpegHeader(jpeg, [&](jpeg_decompress_struct& cinfo) {
        JOCTET* data = nullptr;
        unsigned int size = 0;
        // libjpeg hands over a malloc'd buffer, so it is copied and then released with free.
        if (jpeg_read_icc_profile(&cinfo, &data, &size)) {
            profile = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
            std::free(data);
        }
    });
    return profile;
}

// Component 0 is luma in a YCbCr file. Its factors have meaning relative to chroma: 2x2 against
// 1x1 is 4:2:0. An unreadable header leaves the QSize invalid.
QSize jpegLumaSampling(const QByteArray& jpeg) {
    QSize sampling;
    readJpegHeader(jpeg, [&](jpeg_decompress_struct& cinfo) {
        sampling = QSize(cinfo.comp_info[0].h_samp_factor, cinfo.comp_info[0].v_samp_factor);
    });
    return sampling;
}

// Both tools must be installed, otherwise available becomes false and the map stays empty, meaning
// nothing was checked. When they did run, a file without complaints has an entry with an empty
// list.
std::map<QString, QStringList> readerWarnings(const QStringList& files, bool* available) {
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    const QString exiv2 = QStandardPaths::findExecutable(QStringLiteral("exiv2"));
    *available = !exiftool.isEmpty() && !exiv2.isEmpty();
    std::map<QString, QStringList> warnings;
    if (!*available || files.isEmpty())
        return warnings;
    // Indexing creates the empty entry, so files without warnings appear in the result too.
    for (const QString& file : files)
        warnings[file];
    // exiftool once for all files (it takes long to start): a section per file.
    QProcess validate;
    validate.start(exiftool, QStringList{QStringLiteral("-validate"), QStringLiteral("-warning"),
                                         QStringLiteral("-a")} +
                                 files);
    validate.waitForFinished(300000);
    const QString report = QString::fromUtf8(validate.readAllStandardOutput());
    // exiftool prints its section lines only when given several files, so a single one has to be
    // named up front.
    QString current = files.size() == 1 ? files.first() : QString();
    for (const QString& line : report.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The name follows eight equals signs and a space, nine characters in all.
        if (line.startsWith(QLatin1String("======== "))) {
            current = line.mid(9).trimmed();
            continue;
        }
        // The validation summary and the closing count of files are not warnings of their own.
        if (line.startsWith(QLatin1String("Validate")) ||
            line.trimmed().endsWith(QLatin1String("files read")))
            continue;
        warnings[current] << QStringLiteral("exiftool: ") + line.simplified();
    }
    const QString errors = QString::fromUtf8(validate.readAllStandardError());
    for (const QString& line : errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        warnings[current] << QStringLiteral("exiftool: ") + line.simplified();
    // One run per file, so that each message on the error stream can be tied to its file. The tag
    // listing on standard output is thrown away.
    for (const QString& file : files) {
        QProcess print;
        print.start(exiv2, {QStringLiteral("-pa"), file});
        print.waitForFinished(60000);
        print.readAllStandardOutput();
        const QString text = QString::fromUtf8(print.readAllStandardError());
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            warnings[file] << QStringLiteral("exiv2: ") + line.simplified();
    }
    return warnings;
}

} // namespace tessarin::test
