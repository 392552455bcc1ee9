#include "maps/quick_look.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "common/number_text.h"
#include "maps/map_error.h"

namespace xylor {
namespace {

// The picture as an RGB PNG, packed fast: each row as the difference to the
// row above (a cell spans several rows, so most rows are all zeros) at zlib
// level 1. Qt's writer tries every filter on every row, which took most of
// the time of a series' quick-looks.
std::string PackedPng(const QImage& image) {
  std::string bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    throw MapError("the quick-look cannot be encoded as PNG: out of memory");
  }
  std::vector<png_byte> row(static_cast<std::size_t>(image.width()) * 3);
  // libpng reports errors by a long jump: nothing with a destructor is made
  // between here and the end of the writing.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    throw MapError("the quick-look cannot be encoded as PNG");
  }
  png_set_write_fn(
      png, &bytes,
      [](png_structp p, png_bytep data, png_size_t length) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), length);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()),
               static_cast<png_uint_32>(image.height()), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      row[static_cast<std::size_t>(x) * 3] = static_cast<png_byte>(qRed(line[x]));
      row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<png_byte>(qGreen(line[x]));
      row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<png_byte>(qBlue(line[x]));
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

QColor ToQColor(Rgb colour) {
  return QColor(colour.red, colour.green, colour.blue);
}

// A step of 0.1, 0.25, 0.5, 1, 2 … that puts 4 to 10 ticks on the range.
double TickStep(double span) {
  for (double step : {0.1, 0.25, 0.5, 1.0, 2.0, 5.0, 10.0}) {
    if (span / step <= 10) {
      return step;
    }
  }
  return std::pow(10, std::ceil(std::log10(span / 10)));
}

}  // namespace

// A perceptually even ramp (dark blue over green to yellow), readable in grey
// print, between the index's lowest and highest value.
std::span<const Rgb> RampStops() {
  static constexpr Rgb kStops[] = {
      {68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};
  return kStops;
}

Rgb RampColour(double t) {
  const std::span<const Rgb> stops = RampStops();
  const int last = static_cast<int>(stops.size()) - 1;
  t = std::clamp(std::isnan(t) ? 0.0 : t, 0.0, 1.0) * last;
  const int i = std::min(static_cast<int>(t), last - 1);
  const double f = t - i;
  auto mix = [f](std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>(std::lround(a + (b - a) * f));
  };
  const Rgb a = stops[static_cast<std::size_t>(i)], b = stops[static_cast<std::size_t>(i) + 1];
  return {mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue)};
}

Rgb NoDataColour() {
  return {210, 210, 210};
}

std::pair<double, double> RampRange(double low, double high) {
  if (!std::isfinite(low) || !std::isfinite(high) || low > high) {
    return {0, 1};
  }
  low = std::floor(low * 2) / 2;
  return {low, std::max(std::ceil(high * 2) / 2, low + 0.5)};
}

std::string QuickLookPng(const QuickLookInput& input) {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
    throw MapError("the quick-look needs a QGuiApplication (for its fonts)");
  }
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (const double v : input.index) {
    if (std::isfinite(v)) {
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  std::tie(low, high) = RampRange(low, high);

  // The map keeps the ground's aspect in a box of about 720 pixels.
  constexpr double kBox = 720;
  const double groundW = input.cols * input.cellWidth, groundH = input.rows * input.cellHeight;
  const double scale = kBox / std::max(groundW, groundH);
  const int mapW = std::max(1, static_cast<int>(std::lround(groundW * scale)));
  const int mapH = std::max(1, static_cast<int>(std::lround(groundH * scale)));
  constexpr int kMargin = 16, kTitle = 40, kLegend = 130;
  // Opaque: the picture is stored as RGB, a quarter fewer bytes to pack.
  QImage image(mapW + 2 * kMargin + kLegend, std::max(mapH, 260) + kTitle + 2 * kMargin,
               QImage::Format_RGB32);
  image.fill(Qt::white);

  // Each cell's colour once, then each pixel takes its cell's: a cell covers
  // several pixels, and a series draws this for every date.
  const QRgb none = ToQColor(NoDataColour()).rgb();
  std::vector<QRgb> cellColour(input.index.size());
  for (std::size_t i = 0; i < input.index.size(); ++i) {
    const double v = input.index[i];
    cellColour[i] = std::isfinite(v) ? ToQColor(RampColour((v - low) / (high - low))).rgb() : none;
  }
  std::vector<std::size_t> columnOf(static_cast<std::size_t>(mapW));
  for (int x = 0; x < mapW; ++x) {
    columnOf[static_cast<std::size_t>(x)] = static_cast<std::size_t>(
        std::min<std::int64_t>(input.cols - 1, static_cast<std::int64_t>(x) * input.cols / mapW));
  }
  QImage map(mapW, mapH, QImage::Format_RGB32);
  for (int y = 0; y < mapH; ++y) {
    const auto r =
        std::min<std::int64_t>(input.rows - 1, static_cast<std::int64_t>(y) * input.rows / mapH);
    const QRgb* row = cellColour.data() + static_cast<std::size_t>(r * input.cols);
    auto* line = reinterpret_cast<QRgb*>(map.scanLine(y));
    for (int x = 0; x < mapW; ++x) {
      line[x] = row[columnOf[static_cast<std::size_t>(x)]];
    }
  }

  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QFont titleFont = painter.font();
  titleFont.setPixelSize(16);
  titleFont.setBold(true);
  painter.setFont(titleFont);
  painter.setPen(Qt::black);
  painter.drawText(QRect(kMargin, kMargin, image.width() - 2 * kMargin, kTitle - 8),
                   Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(input.title));
  const int top = kMargin + kTitle;
  painter.drawImage(kMargin, top, map);
  painter.setPen(QColor(90, 90, 90));
  painter.drawRect(kMargin, top, mapW - 1, mapH - 1);

  // Legend: the ramp as a bar, ticks at round values, and the no-data swatch.
  QFont small = painter.font();
  small.setPixelSize(12);
  small.setBold(false);
  painter.setFont(small);
  const int barX = kMargin + mapW + 24, barW = 22, barTop = top + 30, barH = 200;
  painter.setPen(Qt::black);
  painter.drawText(QRect(barX - 4, top, kLegend, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("index (G)"));
  for (int y = 0; y < barH; ++y) {
    painter.setPen(ToQColor(RampColour(1.0 - static_cast<double>(y) / (barH - 1))));
    painter.drawLine(barX, barTop + y, barX + barW - 1, barTop + y);
  }
  painter.setPen(QColor(90, 90, 90));
  painter.drawRect(barX, barTop, barW - 1, barH - 1);
  const double step = TickStep(high - low);
  painter.setPen(Qt::black);
  for (double v = std::ceil(low / step) * step; v <= high + 1e-9; v += step) {
    const int y = barTop + static_cast<int>(std::lround((high - v) / (high - low) * (barH - 1)));
    painter.drawLine(barX + barW, y, barX + barW + 4, y);
    painter.drawText(QRect(barX + barW + 8, y - 8, 60, 16), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(ShortestText(std::round(v * 100) / 100)));
  }
  const int swatchY = barTop + barH + 16;
  painter.fillRect(barX, swatchY, barW, 14, QColor(none));
  painter.setPen(QColor(90, 90, 90));
  painter.drawRect(barX, swatchY, barW - 1, 13);
  painter.setPen(Qt::black);
  painter.drawText(QRect(barX + barW + 8, swatchY - 1, 80, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("no data"));
  painter.end();

  return PackedPng(image);
}

}  // namespace xylor
