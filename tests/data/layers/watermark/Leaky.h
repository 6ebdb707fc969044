#pragma once

#include <QImage>
#include <QWidget>
#include "watermark/Compositor.h"
