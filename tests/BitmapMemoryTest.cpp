#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <QImage>

#include "picturefiles/BitmapMemory.h"

using namespace tessarin;

namespace {

TEST(BitmapMemoryTest, ASparseBitmapIsAWholeBitmapOfItsSizeAndFormat) {
    struct Case {
        QSize size;
        QImage::Format format;
    };
    const Case cases[] = {
        {{4000, 3000}, QImage::Format_BGR888}, // rows padded to 32 bits
        {{4001, 7}, QImage::Format_BGR888},
        {{1, 1}, QImage::Format_RGB32},
        {{333, 222}, QImage::Format_Grayscale8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.width());
        QImage bitmap = BitmapMemory::allocateSparse(c.size, c.format);
        ASSERT_FALSE(bitmap.isNull());
        EXPECT_EQ(bitmap.size(), c.size);
        EXPECT_EQ(bitmap.format(), c.format);
        EXPECT_EQ(bitmap.bytesPerLine() % 4, 0);
        // Every row can be written and read back, the last byte of the last row included.
        for (int y = 0; y < bitmap.height(); y += std::max(1, bitmap.height() / 5)) {
            bitmap.scanLine(y)[0] = uchar(y);
            EXPECT_EQ(bitmap.constScanLine(y)[0], uchar(y));
        }
        uchar* last = bitmap.scanLine(bitmap.height() - 1) + bitmap.bytesPerLine() - 1;
        *last = 0xA5;
        EXPECT_EQ(*last, 0xA5);
        // A copy that is changed gets pixels of its own.
        QImage copy = bitmap;
        copy.scanLine(0)[0] = 0x11;
        EXPECT_NE(copy.constBits(), bitmap.constBits());
    }
    EXPECT_TRUE(BitmapMemory::allocateSparse(QSize(0, 5), QImage::Format_RGB32).isNull());
}

// On a thread that has kept nothing yet: a page written before is there again in the next
// bitmap (a fresh mapping reads as zero), so the next picture's parts cost no new pages.
void takesTheBitmapItLetGo() {
    const QSize size(2000, 1500);
    {
        QImage bitmap = BitmapMemory::allocateSparse(size, QImage::Format_BGR888);
        bitmap.scanLine(700)[100] = 0x5A;
    }
    // The same size, and a smaller one, take the mapping let go.
    for (const QSize& next : {size, QSize(1000, 1000)}) {
        QImage bitmap = BitmapMemory::allocateSparse(next, QImage::Format_BGR888);
        EXPECT_EQ(bitmap.constBits()[700 * 6000 + 100], 0x5A) << next.width();
    }
    // Another thread has none of its own to take.
    std::thread([&] {
        QImage bitmap = BitmapMemory::allocateSparse(size, QImage::Format_BGR888);
        EXPECT_EQ(bitmap.constScanLine(700)[100], 0);
    }).join();
    // A larger picture needs a larger mapping, fresh.
    QImage larger = BitmapMemory::allocateSparse(QSize(3000, 2000), QImage::Format_BGR888);
    EXPECT_EQ(larger.constBits()[700 * 6000 + 100], 0);
    larger.scanLine(1999)[8999] = 1;
    EXPECT_EQ(larger.constScanLine(1999)[8999], 1);
}

TEST(BitmapMemoryTest, AThreadTakesTheSparseBitmapItLetGoForItsNextPicture) {
    std::thread(takesTheBitmapItLetGo).join();
}

} // namespace
