#include "modellib/geo_rastr.h"

#include "common/message_sink.h"
#include "common/omk_common.h"
#include "modellib/krovak.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

namespace xylor {
namespace {

// The cursor over the lines of a grid text; "\r\n" and "\n" both end a line.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  bool Next(std::string_view& line) {
    if (pos_ >= text_.size()) {
      return false;
    }
    const size_t end = text_.find('\n', pos_);
    const size_t stop = end == std::string_view::npos ? text_.size() : end;
    line = text_.substr(pos_, stop - pos_);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    pos_ = stop + 1;
    ++number_;
    return true;
  }
  int Number() const { return number_; }
  // Lines left after the cursor; a last line without its line break counts.
  std::int64_t Remaining() const {
    if (pos_ >= text_.size()) {
      return 0;
    }
    const std::string_view rest = text_.substr(pos_);
    const auto breaks = static_cast<std::int64_t>(std::count(rest.begin(), rest.end(), '\n'));
    return rest.back() == '\n' ? breaks : breaks + 1;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int number_ = 0;
};

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && IsBlank(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

QString Text(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

struct Failure {
  QString message;
};

// A data value: "NAN" is the nodata value, anything else goes through the shared
// file conversion. Plain tokens ("-12.5", "1e3") are read directly; every such
// token converts to the same value through OMKStrToFloat, which is asked only
// for the rest (a comma decimal in a comma locale, blanks, bad text).
float DataValue(std::string_view token, bool commaToPoint, float nodata, int lineNumber) {
  if (token == "NAN") {
    return nodata;
  }
  std::string replaced;
  if (commaToPoint && token.find(',') != std::string_view::npos) {
    replaced.assign(token);
    for (char& c : replaced) {
      if (c == ',') {
        c = '.';
      }
    }
    token = replaced;
  }
  const char* first = token.data();
  const char* last = first + token.size();
  if (last - first > 1 && *first == '+' && first[1] != '-' && first[1] != '+') {
    ++first;
  }
  double value = 0;
  const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (first == last || ec != std::errc() || ptr != last || !std::isfinite(value)) {
    try {
      value = OMKStrToFloat(Text(token));
    } catch (const EConvertError& e) {
      throw Failure{
          QStringLiteral("line %1: %2").arg(lineNumber).arg(QString::fromStdString(e.what()))};
    }
  }
  if (std::fabs(value) > std::numeric_limits<float>::max()) {
    throw Failure{QStringLiteral("line %1: %2 is out of the range of grid values")
                      .arg(lineNumber)
                      .arg(Text(token))};
  }
  return static_cast<float>(value);
}

TGeoRastr Parse(std::string_view text) {
  TGeoRastr grid;
  LineReader lines(text);
  std::string_view line;

  // Six header lines, whatever they hold.
  for (int i = 0; i < 6; ++i) {
    if (!lines.Next(line)) {
      throw Failure{
          QStringLiteral("the grid header needs six lines, the file has %1").arg(lines.Number())};
    }
    line = Trim(line);
    size_t blank = 0;
    while (blank < line.size() && line[blank] != ' ' && line[blank] != '\t') {
      ++blank;
    }
    const QString key = Text(line.substr(0, blank)).toLower();
    const QString value = Text(Trim(line.substr(blank)));
    try {
      if (key == u"ncols") {
        grid.ncols = StrToInt(value);
      } else if (key == u"nrows") {
        grid.nrows = StrToInt(value);
      } else if (key == u"xllcorner") {
        grid.westEdge = OMKStrToFloat(value);
      } else if (key == u"yllcorner") {
        grid.southEdge = OMKStrToFloat(value);
      } else if (key == u"cellsize") {
        grid.cellSize = OMKStrToFloat(value);
      } else if (key == u"nodata_value") {
        const double nodata = OMKStrToFloat(value);
        if (std::fabs(nodata) > std::numeric_limits<float>::max()) {
          throw EConvertError("'" + value.toStdString() + "' is out of the range of grid values");
        }
        grid.nodataValue = static_cast<float>(nodata);
      }
    } catch (const EConvertError& e) {
      throw Failure{QStringLiteral("header line %1 (%2): %3")
                        .arg(lines.Number())
                        .arg(key, QString::fromStdString(e.what()))};
    }
  }

  if (grid.ncols <= 0 || grid.nrows <= 0) {
    throw Failure{QStringLiteral("the grid has %1 columns and %2 rows; both must be positive")
                      .arg(grid.ncols)
                      .arg(grid.nrows)};
  }
  if (!(grid.cellSize > 0)) {
    throw Failure{QStringLiteral("the cell size must be positive")};
  }
  const std::int64_t cells = std::int64_t{grid.ncols} * grid.nrows;
  if (cells > kMaxGridCells) {
    throw Failure{QStringLiteral("%1 x %2 cells are more than a grid may hold (%3)")
                      .arg(grid.ncols)
                      .arg(grid.nrows)
                      .arg(kMaxGridCells)};
  }
  // Every row needs its line, while a line may be short (its missing values
  // are 0): so the lines, not the bytes, bound what a damaged header can ask
  // for before anything is allocated.
  const std::int64_t dataLines = lines.Remaining();
  if (dataLines < grid.nrows) {
    throw Failure{
        QStringLiteral("the file ends after %1 of %2 data lines").arg(dataLines).arg(grid.nrows)};
  }
  grid.data.assign(static_cast<size_t>(cells), 0.0f);

  const bool commaToPoint = QLocale().decimalPoint() == QLatin1String(".");
  char separator = ' ';
  for (std::int32_t row = 0; row < grid.nrows; ++row) {
    lines.Next(line);  // there are enough lines, counted above
    if (row == 0 && line.find('\t') != std::string_view::npos) {
      separator = '\t';
    }
    float* out = grid.data.data() + static_cast<size_t>(row) * static_cast<size_t>(grid.ncols);
    std::int32_t col = 0;
    size_t pos = 0;
    while (col < grid.ncols && pos < line.size()) {
      if (line[pos] == separator) {
        ++pos;  // runs of separators count as one
        continue;
      }
      size_t end = line.find(separator, pos);
      if (end == std::string_view::npos) {
        end = line.size();
      }
      out[col++] =
          DataValue(line.substr(pos, end - pos), commaToPoint, grid.nodataValue, lines.Number());
      pos = end;
    }
  }
  return grid;
}

// Reads the whole file, at most kMaxGridFileBytes. A regular file's size is
// known in advance; a device, pipe or socket (a link to /dev/zero, say) is
// read in pieces until it ends or passes the limit, and given up at once when
// its first kGridHeaderWindow bytes hold no six-line header.
bool ReadBounded(QFile& file, QByteArray& bytes, QString* why) {
  if (file.size() > kMaxGridFileBytes) {
    *why = QStringLiteral("too large for a grid file");
    return false;
  }
  if (!file.isSequential() && QFileInfo(file).isFile()) {
    bytes = file.readAll();
  } else {
    constexpr qint64 kPiece = 1 << 20;
    bool headerSeen = false;
    while (true) {
      const QByteArray piece = file.read(kPiece);
      if (piece.isEmpty()) {
        break;  // the end, or an error checked below
      }
      bytes.append(piece);
      if (!headerSeen && bytes.size() >= kGridHeaderWindow) {
        if (bytes.first(kGridHeaderWindow).count('\n') < 6) {
          *why = QStringLiteral("no grid header in its first %1 bytes").arg(kGridHeaderWindow);
          return false;
        }
        headerSeen = true;
      }
      if (bytes.size() > kMaxGridFileBytes) {
        *why =
            QStringLiteral("more than %1 bytes: too large for a grid file").arg(kMaxGridFileBytes);
        return false;
      }
    }
  }
  if (file.error() != QFileDevice::NoError) {
    *why = QStringLiteral("cannot read: %1").arg(file.errorString());
    return false;
  }
  return true;
}

void SetError(QString* error, const QString& text) {
  if (error) {
    *error = text;
  }
}

}  // namespace

TGeoRastr::Lookup TGeoRastr::Find(double easting, double northing) const {
  const double col = std::floor((easting - westEdge) / cellSize);
  const double row = std::floor((southEdge + nrows * cellSize - northing) / cellSize);
  // Compared as doubles so that NaN and huge values never reach an integer.
  if (nrows <= 0 || !(col >= 0) || !(row >= 0) || col >= ncols || row >= nrows) {
    return {-1, false};
  }
  const float value = Cell(static_cast<std::int32_t>(row), static_cast<std::int32_t>(col));
  return {value, !(value == nodataValue || (zeroIsBlank && value == 0))};
}

std::optional<float> TGeoRastr::ValueAtEN(double easting, double northing) const {
  const Lookup found = Find(easting, northing);
  return found.valid ? std::optional<float>(found.value) : std::nullopt;
}

std::optional<float> TGeoRastr::ValueAt(double longitudeDeg, double latitudeDeg) const {
  const KrovakPoint p = KrovakProject(longitudeDeg, latitudeDeg);
  return ValueAtEN(p.easting, p.northing);
}

float TGeoRastr::CellValueAtEN(double easting, double northing) const {
  return Find(easting, northing).value;
}

float TGeoRastr::CellValueAt(double longitudeDeg, double latitudeDeg) const {
  const KrovakPoint p = KrovakProject(longitudeDeg, latitudeDeg);
  return CellValueAtEN(p.easting, p.northing);
}

std::optional<TGeoRastr> ReadGrid(std::string_view text, QString* error) {
  try {
    return Parse(text);
  } catch (const Failure& failure) {
    SetError(error, failure.message);
  } catch (const std::bad_alloc&) {
    SetError(error, QStringLiteral("not enough memory for the grid"));
  }
  return std::nullopt;
}

std::optional<TGeoRastr> ReadGridFile(const QString& fileName, QString* error) {
  if (fileName.isEmpty()) {
    SetError(error, QStringLiteral("no grid file named"));
    return std::nullopt;
  }
  if (QFileInfo(fileName).suffix().toUpper() != u"ASC") {
    ShowMessage(MessageKind::Warning, "Unsupported raster format");
    SetError(error, QStringLiteral("Unsupported raster format"));
    return std::nullopt;
  }
  // Opening a named pipe waits for a writer, possibly for ever.
  std::error_code statusError;
  const auto type = std::filesystem::status(fileName.toStdString(), statusError).type();
  if (type == std::filesystem::file_type::fifo || type == std::filesystem::file_type::socket) {
    SetError(error, QStringLiteral("%1 is a pipe or socket, not a grid file").arg(fileName));
    return std::nullopt;
  }
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    SetError(error, QStringLiteral("Cannot open %1: %2").arg(fileName, file.errorString()));
    return std::nullopt;
  }
  QByteArray bytes;
  QString why;
  if (!ReadBounded(file, bytes, &why)) {
    SetError(error, fileName + QStringLiteral(": ") + why);
    return std::nullopt;
  }
  std::optional<TGeoRastr> grid =
      ReadGrid(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), &why);
  if (!grid) {
    SetError(error, fileName + QStringLiteral(": ") + why);
  }
  return grid;
}

}  // namespace xylor
