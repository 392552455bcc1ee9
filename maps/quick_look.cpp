#include "maps/quick_look.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "common/number_text.h"
#include "maps/map_error.h"

namespace xylor {
namespace {

// Qt packs a PNG of quality q at zlib level (100 - q) * 9 / 91: 85 is level 1.
constexpr int kFastPng = 85;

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

  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // The fastest packing: flat areas of few colours pack well at any level,
  // and a series packs a picture for every date.
  if (!image.save(&buffer, "PNG", kFastPng)) {
    throw MapError("the quick-look cannot be encoded as PNG");
  }
  return bytes.toStdString();
}

}  // namespace xylor
