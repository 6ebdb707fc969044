// Text in metafiles needs the fonts of a GUI application, so these cases run with the
// widget tests.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "PictureTestSupport.h"
#include "picturefiles/MetafileReader.h"

using namespace tessarin;
using namespace tessarin::test;

namespace {

QByteArray record(int function, const QByteArray& params) {
    return le32(quint32(3 + params.size() / 2)) + le16(function) + params;
}

// A metafile without a placeable header, 200 x 100 logical units by its window extent,
// with one line of text at (10, 10) in 40-unit black type, top-aligned.
QByteArray textMetafile(const QByteArray& text) {
    QByteArray padded = text;
    if (padded.size() % 2)
        padded += '\0';
    QByteArray font = le16(-40) + le16(0) + le16(0) + le16(0) + le16(700) + QByteArray(8, '\0') +
                      QByteArray("Arial").leftJustified(32, '\0');
    QByteArray body;
    body += record(0x020B, le16(0) + le16(0));     // window origin
    body += record(0x020C, le16(100) + le16(200)); // window extent (y, x)
    body += record(0x02FB, font);                  // font -> object 0
    body += record(0x012D, le16(0));               // select it
    body += record(0x0209, le32(0x000000));        // text colour black
    body += record(0x0102, le16(1));               // transparent background
    body += record(0x0521, le16(int(text.size())) + padded + le16(10) + le16(10));
    body += record(0x0000, {});
    const QByteArray header = le16(1) + le16(9) + le16(0x0300) +
                              le32(quint32((18 + body.size()) / 2)) + le16(1) + le32(64) + le16(0);
    return header + body;
}

TEST(MetafileText, TextIsDrawnWhereTheRecordPutsIt) {
    ASSERT_NE(qobject_cast<QGuiApplication*>(QCoreApplication::instance()), nullptr);
    const QImage image = decodeWmf(textMetafile("Plan"));
    ASSERT_EQ(image.size(), QSize(200, 100));
    int dark = 0;
    QRect inked;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 100) {
                ++dark;
                inked |= QRect(x, y, 1, 1);
            }
    EXPECT_GT(dark, 100);
    // Top-left aligned at (10, 10), 40 pixels high: nothing above or left of it.
    EXPECT_GE(inked.left(), 10);
    EXPECT_GE(inked.top(), 10);
    EXPECT_LE(inked.bottom(), 10 + 45);
}

TEST(MetafileText, ALyingTextLengthIsAnError) {
    QByteArray wmf = textMetafile("Plan");
    // The TEXTOUT record's count: claim 30000 characters.
    const qsizetype at = wmf.indexOf(QByteArray::fromHex("2105"));
    ASSERT_GT(at, 0);
    wmf.replace(at + 2, 2, le16(30000));
    EXPECT_ANY_THROW(decodeWmf(wmf));
}

} // namespace
