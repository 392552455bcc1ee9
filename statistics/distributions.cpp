// Dispatch of the public distribution functions on the library modes, the
// modes themselves, the settings file that sets them, and the run-time
// binding of libQuantar.
#include "statistics/distributions.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/runtime_library.h"
#include "statistics/quantar_binding.h"

namespace xylor {
namespace {

// Process-wide library state: one mode per distribution, each starting at 1, plus the libQuantar
// entry points, which are valid only while QuantarLoaded is true.
struct ModuleState {
  uint8_t ModeN = 1;
  uint8_t ModeT = 1;
  uint8_t ModeC = 1;
  uint8_t ModeF = 1;
  bool QuantarLoaded = false;
  QuantarEntryPoints entryPoints;
  RuntimeLibrary library;  // kept open for the life of the process
};

// A function-local static is built on its first call, so the namespace-scope kSettingsRead
// initialiser can use it regardless of initialisation order.
ModuleState& State() {
  static ModuleState state;
  return state;
}

// Returns a reference so that SetLibraryMode can write through it. F, and any value outside the
// four enumerators, falls through to ModeF.
uint8_t& ModeOf(Distribution distribution) {
  ModuleState& state = State();
  switch (distribution) {
    case Distribution::Normal:
      return state.ModeN;
    case Distribution::T:
      return state.ModeT;
    case Distribution::Chi2:
      return state.ModeC;
    case Distribution::F:
      break;
  }
  return state.ModeF;
}

// Names returned by LibraryName for indices 0 to kLibraryCount - 1.
constexpr const char* kLibraryNames[kLibraryCount] = {
    "Basic library, Korvina (1988)",
    "Algorithm 322, Halvard (1968)",
    "Fortran IMSL library",
};

// ---- settings file

std::string Trimmed(std::string_view text) {
  // Strips spaces, tabs and line ends from both sides, and an all-blank text gives an empty
  // string. Example: "  A=1 \r" gives "A=1".
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// Compares byte by byte. The cast to unsigned char keeps std::tolower defined for bytes above 127.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// name=value lines; names compared without case, the first match wins.
class KeyValueLines {
 public:
  // Splits each line at its first '=', so a value may itself contain '='; lines with no '=' are
  // dropped. Key and value are trimmed, so " LibraryMode-N = 2" stores ("LibraryMode-N", "2").
  explicit KeyValueLines(std::ifstream& in) {
    std::string line;
    while (std::getline(in, line)) {
      const auto equals = line.find('=');
      if (equals != std::string::npos) {
        lines_.push_back({Trimmed(std::string_view(line).substr(0, equals)),
                          Trimmed(std::string_view(line).substr(equals + 1))});
      }
    }
  }

  // The value as a decimal integer in [0, 255]; the default for a missing
  // key, an empty value or anything else.
  uint8_t Byte(std::string_view name, uint8_t fallback) const {
    // Only the first line with the key is tried, so a bad value there returns the fallback even if
    // a later line is good. Examples: "2" gives 2, while "256", "-1", "2x" and "" give the
    // fallback.
    for (const auto& [key, value] : lines_) {
      if (EqualIgnoringCase(key, name)) {
        int parsed = 0;
        const char* end = value.data() + value.size();
        const auto result = std::from_chars(value.data(), end, parsed);
        if (value.empty() || result.ec != std::errc() || result.ptr != end || parsed < 0 ||
            parsed > 255) {
          return fallback;
        }
        return static_cast<uint8_t>(parsed);
      }
    }
    return fallback;
  }

 private:
  // Pairs kept in file order, duplicates included.
  std::vector<std::pair<std::string, std::string>> lines_;
};

// The module starts with the settings of the current directory, as the
// programs and libraries that contain it expect.
[[maybe_unused]] const bool kSettingsRead = (ReadLibrarySettings(), true);

// The answer for every rejected input or unavailable back end.
long double Marker() {
  return StatisticsMissingValue;
}

// The back ends a distribution's mode chooses; any other mode value answers
// the marker.
enum class Backend : uint8_t { kApproximation = 0, kSeries = 1, kQuantar = 2 };

// The one dispatch of every public operation: approximation and series are
// callables without arguments, quantar takes the bound entry points. A
// quantile has no series of its own and passes its approximation twice.
template <class Approximation, class Series, class Quantar>
long double Dispatch(uint8_t mode, Approximation approximation, Series series, Quantar quantar) {
  // A mode that is none of the three enumerators skips every case. So does the quantar mode while
  // no library is bound, and both cases answer the marker.
  switch (static_cast<Backend>(mode)) {
    case Backend::kApproximation:
      return approximation();
    case Backend::kSeries:
      return series();
    case Backend::kQuantar:
      if (const QuantarEntryPoints* q = BoundQuantar()) {
        return quantar(*q);
      }
      break;
  }
  return Marker();
}

}  // namespace

// ---- libQuantar

const QuantarEntryPoints* BoundQuantar() {
  // Null unless LoadQuantar succeeded, so a caller holding the pointer may call any of the entry
  // points.
  const ModuleState& state = State();
  return state.QuantarLoaded ? &state.entryPoints : nullptr;
}

long double FromQuantar(float v) {
  // A libQuantar result within 0.0002 of -10000 becomes StatisticsMissingValue; any other float is
  // widened unchanged.
  if (std::fabs(v + 10000.0f) < 0.0002f) {
    return StatisticsMissingValue;
  }
  return v;
}

bool QuantarLoaded() {
  return State().QuantarLoaded;
}

// Binds all nine entry points before touching the state. On a missing library or symbol,
// entryPoints and library keep their previous values and false is returned.
bool LoadQuantar() {
  ModuleState& state = State();
  RuntimeLibrary library = RuntimeLibrary::Open("Quantar.dll");
  if (!library.IsLoaded()) {
    return false;
  }
  QuantarEntryPoints points;
  points.vf_N = library.Bind<decltype(points.vf_N)>("vf_N");
  points.vf_Nalpha = library.Bind<decltype(points.vf_Nalpha)>("vf_Nalpha");
  points.vf_T = library.Bind<decltype(points.vf_T)>("vf_T");
  points.vf_Talpha = library.Bind<decltype(points.vf_Talpha)>("vf_Talpha");
  points.vf_Chi2 = library.Bind<decltype(points.vf_Chi2)>("vf_Chi2");
  points.vf_Chi2alpha = library.Bind<decltype(points.vf_Chi2alpha)>("vf_Chi2alpha");
  points.vf_F = library.Bind<decltype(points.vf_F)>("vf_F");
  points.vf_Falpha = library.Bind<decltype(points.vf_Falpha)>("vf_Falpha");
  points.vf_PROB = library.Bind<decltype(points.vf_PROB)>("vf_PROB");
  if (!points.vf_N || !points.vf_Nalpha || !points.vf_T || !points.vf_Talpha || !points.vf_Chi2 ||
      !points.vf_Chi2alpha || !points.vf_F || !points.vf_Falpha || !points.vf_PROB) {
    return false;  // an incomplete library counts as not loaded
  }
  state.entryPoints = points;
  state.library = std::move(library);
  return true;
}

// Tries to load on every call until one succeeds; after that the library is never reloaded.
bool EnsureQuantar() {
  ModuleState& state = State();
  if (!state.QuantarLoaded) {
    state.QuantarLoaded = LoadQuantar();
  }
  return state.QuantarLoaded;
}

// ---- modes

uint8_t LibraryMode(Distribution distribution) {
  return ModeOf(distribution);
}

// Mode 2 asks for libQuantar, and when it cannot be loaded the distribution falls back to mode 1.
// Other values are stored as given, and Dispatch answers the marker for any value above 2.
void SetLibraryMode(Distribution distribution, uint8_t mode) {
  ModeOf(distribution) = mode;
  if (mode == 2 && !EnsureQuantar()) {
    ModeOf(distribution) = 1;
  }
}

int32_t LibraryCount() {
  return kLibraryCount;
}

// An index outside [0, kLibraryCount) gives an empty string, not null.
const char* LibraryName(int32_t index) {
  return index >= 0 && index < kLibraryCount ? kLibraryNames[index] : "";
}

void ReadLibrarySettings() {
  ModuleState& state = State();
  // The modes are reset to 1 first, so a missing file or key leaves mode 1.
  state.ModeN = state.ModeT = state.ModeC = state.ModeF = 1;
  // Opened relative to the current working directory.
  std::ifstream in("OMKStatistics.ini");
  if (!in) {
    return;
  }
  const KeyValueLines settings(in);
  state.ModeN = settings.Byte("LibraryMode-N", 1);
  state.ModeT = settings.Byte("LibraryMode-T", 1);
  state.ModeC = settings.Byte("LibraryMode-C", 1);
  state.ModeF = settings.Byte("LibraryMode-F", 1);
  // EnsureVFdll above 0 loads libQuantar even when no mode asks for it.
  const uint8_t ensure = settings.Byte("EnsureVFdll", 0);
  uint8_t* modes[] = {&state.ModeN, &state.ModeT, &state.ModeC, &state.ModeF};
  bool anyTwo = false;
  for (const uint8_t* mode : modes) {
    anyTwo = anyTwo || *mode == 2;
  }
  if (ensure > 0 || anyTwo) {
    EnsureQuantar();
  }
  // Without the library, each mode 2 is lowered to 1; other modes are kept as read.
  if (!state.QuantarLoaded) {
    for (uint8_t* mode : modes) {
      if (*mode == 2) {
        *mode = 1;
      }
    }
  }
}

// ---- public operations
//
// A NaN value or probability answers the marker in every mode: the
// approximations and the series would turn it into a number.

long double Krit_Normal(long double p) {
  if (std::isnan(p)) {
    return Marker();
  }
  // Named copies, not a structured binding: the lambdas below capture them.
  const auto probability = CheckProbability(p);
  const long double checked = probability.p;
  const int status = probability.status;
  // A probability within 0.00001 of 0.5 gives 0 before status is looked at.
  if (std::fabs(checked - 0.5L) < 0.00001L) {
    return 0.0L;
  }
  // Status 0 answers the marker; any other status multiplies the result.
  if (status == 0) {
    return Marker();
  }
  const auto approximation = [&] { return V0_Krit_Normal(checked) * status; };
  return Dispatch(State().ModeN, approximation, approximation, [&](const QuantarEntryPoints& q) {
    const float x = ToSingle(checked);
    const long double v = FromQuantar(q.vf_N(&x));
    // The marker is passed through unmultiplied so that IsMissing still recognises it.
    return IsMissing(v) ? v : v * status;
  });
}

long double Alpha_n(long double z) {
  if (std::isnan(z)) {
    return Marker();
  }
  return Dispatch(
      State().ModeN, [&] { return V0_Alpha_n(z); }, [&] { return ST_Alpha_n(z); },
      [&](const QuantarEntryPoints& q) {
        const float x = ToSingle(z);
        return FromQuantar(q.vf_Nalpha(&x));
      });
}

long double Krit_t(long double p, int32_t df) {
  if (std::isnan(p)) {
    return Marker();
  }
  // Named copies, not a structured binding: the lambdas below capture them.
  const auto probability = CheckProbability(p);
  const long double checked = probability.p;
  const int status = probability.status;
  // Here status is checked before the 0.5 shortcut, so status 0 answers the marker even near 0.5.
  if (status == 0) {
    return Marker();
  }
  if (std::fabs(checked - 0.5L) < 0.00001L) {
    return 0.0L;
  }
  // df is checked after the shortcut, so a p near 0.5 gives 0 even with df below 1.
  if (df < 1) {
    return Marker();
  }
  const auto approximation = [&] { return V0_Krit_t(df, checked) * status; };
  return Dispatch(State().ModeT, approximation, approximation, [&](const QuantarEntryPoints& q) {
    const float x = ToSingle(checked);
    const long double v = FromQuantar(q.vf_T(&x, &df));
    return IsMissing(v) ? v : v * status;
  });
}

long double Alpha_t(long double t, int32_t df) {
  if (std::isnan(t)) {
    return Marker();
  }
  if (df < 1) {
    return Marker();
  }
  return Dispatch(
      State().ModeT, [&] { return V0_Alpha_t(df, t); }, [&] { return ST_Alpha_t(df, t); },
      [&](const QuantarEntryPoints& q) {
        const float x = ToSingle(t);
        return FromQuantar(q.vf_Talpha(&x, &df));
      });
}

long double Krit_chi2(long double p, int32_t df) {
  if (std::isnan(p)) {
    return Marker();
  }
  if (df < 1) {
    return Marker();
  }
  // p reaches the approximation unchecked except for NaN; only the quantar path limits it to [0,
  // 1].
  const auto approximation = [&] { return V0_Krit_chi2(df, p); };
  return Dispatch(State().ModeC, approximation, approximation, [&](const QuantarEntryPoints& q) {
    // libQuantar would clamp p into [0, 1] and answer 0 or infinity.
    if (!(p >= 0.0L && p <= 1.0L)) {
      return Marker();
    }
    const float x = ToSingle(p);
    return FromQuantar(q.vf_Chi2(&x, &df));
  });
}

long double Alpha_chi2(long double x, int32_t df) {
  if (std::isnan(x)) {
    return Marker();
  }
  if (df < 1) {
    return Marker();
  }
  return Dispatch(
      State().ModeC, [&] { return V0_Alpha_chi2(df, x); }, [&] { return ST_Alpha_chi2(df, x); },
      [&](const QuantarEntryPoints& q) {
        const float v = ToSingle(x);
        return FromQuantar(q.vf_Chi2alpha(&v, &df));
      });
}

long double Krit_F(long double p, int32_t df1, int32_t df2) {
  if (std::isnan(p)) {
    return Marker();
  }
  if (df1 < 1 || df2 < 1) {
    return Marker();
  }
  // The special cases run in this order, so df1 = df2 = 6000 takes the t path, not the chi-square
  // one.
  if (df1 == 1) {
    // (p + 1) / 2 would turn a p in [-1, 0) into a valid probability.
    if (p < 0.0L) {
      return Marker();
    }
    // F with df1 = 1 is the square of t with df2: p = 0.95 asks Krit_t for 0.975 and squares the
    // answer.
    const long double t = Krit_t((p + 1.0L) / 2.0L, df2);
    return IsMissing(t) ? Marker() : t * t;
  }
  if (df1 == df2) {
    const long double t = Krit_t(p, df1);
    if (IsMissing(t)) {
      return Marker();
    }
    // With equal degrees of freedom F comes from t: p = 0.5 gives t = 0, so root = 0 + sqrt(1) = 1
    // and F = 1.
    const long double root =
        t / std::sqrt(static_cast<long double>(df1)) + std::sqrt(t * t / df1 + 1.0L);
    return root * root;
  }
  // A df2 of 5000 or more makes F a chi-square quantile divided by df1.
  if (df2 >= 5000) {
    const long double chi2 = Krit_chi2(p, df1);
    return IsMissing(chi2) ? Marker() : chi2 / df1;
  }
  if (df1 >= 5000) {
    // A df1 of 5000 or more uses the other tail: df2 divided by the chi-square quantile at 1 - p
    // with df2.
    const long double chi2 = Krit_chi2(1.0L - p, df2);
    return IsMissing(chi2) ? Marker() : df2 / chi2;
  }
  const auto approximation = [&] { return V0_Krit_F(df1, df2, p); };
  return Dispatch(State().ModeF, approximation, approximation, [&](const QuantarEntryPoints& q) {
    if (!(p >= 0.0L && p <= 1.0L)) {
      return Marker();  // libQuantar would clamp p
    }
    const float x = ToSingle(p);
    return FromQuantar(q.vf_F(&x, &df1, &df2));
  });
}

long double Alpha_F(long double x, int32_t df1, int32_t df2) {
  if (std::isnan(x)) {
    return Marker();
  }
  if (df1 < 1 || df2 < 1) {
    return Marker();
  }
  return Dispatch(
      State().ModeF, [&] { return V0_Alpha_F(df1, df2, x); },
      [&] { return ST_Alpha_F(df1, df2, x); },
      [&](const QuantarEntryPoints& q) {
        const float v = ToSingle(x);
        return FromQuantar(q.vf_Falpha(&v, &df1, &df2));
      });
}

long double CorrelationProbability(long double r, int32_t df) {
  // df and NaN are checked first, so r = 1 with df = 0 still answers the marker.
  if (df < 1 || std::isnan(r)) {
    return Marker();
  }
  // An |r| of 1 or more would divide by zero below; r >= 1 gives 1 and r <= -1 gives 0.
  if (r >= 1.0L) {
    return 1.0L;
  }
  if (r <= -1.0L) {
    return 0.0L;
  }
  // t = r·sqrt(df)/sqrt(1 - r²). Example: r = 0.6 and df = 16 give 0.6·4/0.8 = 3, so the result is
  // Alpha_t(3, 16).
  return Alpha_t(r * std::sqrt(static_cast<long double>(df)) / std::sqrt(1.0L - r * r), df);
}

}  // namespace xylor
