#pragma once

#include <functional>
#include <vector>

#include <QImage>
#include <QString>

// Pictures and attacks for the invisible mark's tests and its robustness table.
namespace tessarin::marktest {

// A photo-like picture (BGR888) by a fixed recipe of seed: a sky gradient, hills, textured
// ground with grain at several scales, objects with sharp edges, sensor noise.
QImage scenePicture(int width, int height, unsigned seed);

// The real photos among the camera fixtures (480 pixels wide and more), and the
// quarters of the two largest: each a photo of its own content.
std::vector<std::pair<QString, QImage>> cameraPhotos();

// An attack on a published picture and its name for the table.
struct Attack {
    const char* name;
    std::function<QImage(const QImage&)> apply;
};

QImage jpegAgain(const QImage& picture, int quality);
QImage webpAgain(const QImage& picture, int quality);
QImage scaledToWidth(const QImage& picture, int width);
QImage brighter(const QImage& picture, double factor);
QImage croppedEachSide(const QImage& picture, double share);

// The single attacks and the combinations of two of the table.
std::vector<Attack> singleAttacks();
std::vector<Attack> pairedAttacks();

// Peak signal-to-noise ratio of b against a, in dB (lightness and colours alike).
double psnr(const QImage& a, const QImage& b);

} // namespace tessarin::marktest
