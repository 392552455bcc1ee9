// The models of an application data directory, shared by every request of the
// service: a model is loaded on first use and its runners are reused; a model
// whose files change (the model list, "IniVals.ini", "Weather.sql", the
// elevation grid) is loaded again, never under a running query.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/date_time.h"
#include "model/model_params.h"
#include "modellib/krovak.h"
#include "modellib/location_run.h"
#include "modellib/model_library.h"
#include "modellib/model_module.h"
#include "modellib/season_outlook.h"

namespace xylor {

// A listed model that cannot be loaded or read: the installation's fault.
class ModelUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct WeatherSpan {
  TDateTime first = 0;  // 0 when the model has no weather rows
  TDateTime last = 0;
};

// Where a model's weather comes from, to tell how far a place lies from it:
// the station position its setup names (GeoLambda / GeoPhi), or for a model
// that names none, the extent of its elevation grid (S-JTSK easting /
// northing, m).
struct StationRegion {
  std::optional<GeoPoint> station;
  struct Extent {
    double west = 0, south = 0, east = 0, north = 0;
  };
  std::optional<Extent> grid;
};

struct ModelInfo {
  std::string name;
  int id = 0;
  bool loaded = false;
  std::string error;  // why it cannot be loaded
  TModelParams params;
  bool elevationGrid = false;
  WeatherSpan weather;
};

class ModelPool {
 public:
  explicit ModelPool(QString appDataDir);

  // A runner with the model's files held: no reload happens while a lease
  // lives.
  struct Lease {
    std::shared_lock<std::shared_mutex> hold;
    std::shared_ptr<const LocationRunner> runner;
    TModelParams params;
    StationRegion region;
  };

  // Loads the models again when their files changed since the last look;
  // looks at most once per `interval`. Call before taking a lease, never while
  // holding one.
  void Refresh(std::chrono::milliseconds interval = std::chrono::seconds(1));

  std::vector<std::string> Names();
  // The name of line `id` as the list writes it.
  std::string Name(int id);
  // The list's names joined by ";", as the model library's export gives them.
  QString ModelListText();
  // Line number of a name (letter case ignored), or -1.
  int Find(const std::string& name);
  // Loads the model; false with the reason.
  bool Load(int id, std::string* why = nullptr);
  // Name, parameters, weather span; `loaded` false with the error when the
  // model cannot be loaded. Throws ModelUnavailable for an id outside the list.
  ModelInfo Info(int id);

  // Whether the model has weather rows dated in the year. Throws
  // ModelUnavailable (cannot be loaded, weather query failed).
  bool HasWeather(int id, int year);

  // The runner of the model for the year up to endDate. Throws
  // ModelUnavailable (cannot be loaded, weather query failed).
  Lease Runner(int id, int year, TDateTime endDate);

  // The model's weather years around `year` and its run inputs for an
  // outlook, valid while the lease is held (a reload waits for it). Throws
  // ModelUnavailable as Runner does.
  struct OutlookLease {
    std::shared_lock<std::shared_mutex> hold;
    std::shared_ptr<const WeatherYears> weather;
    OutlookModel model;  // points into the loaded model
  };
  OutlookLease Outlook(int id, int year);

  const QString& AppDataDir() const { return appDataDir_; }
  std::uint64_t Loads() const { return loads_.load(); }
  std::uint64_t LoadFailures() const { return loadFailures_.load(); }

 private:
  // The models as they stand, held until the locks go: a reload waits for
  // them, and new ones wait behind a reload that waits.
  struct Access {
    std::shared_lock<std::shared_mutex> hold;
    std::unique_lock<std::mutex> models;
  };
  Access Enter();
  std::string FilesFingerprint();
  TModelModule* ModelLocked(int id, std::string* why);
  // Throws ModelUnavailable for an id a reload took away.
  void CheckListed(int id) const;
  void Reload();

  QString appDataDir_;
  ModelLibrary library_;
  std::mutex gate_;               // held by a reload: new leases wait at it
  std::shared_mutex reloadLock_;  // shared by leases, unique for a reload
  std::mutex modelsLock_;         // the library and its models are not thread-safe
  std::mutex refreshLock_;
  std::string fingerprint_;
  std::chrono::steady_clock::time_point lastLook_{};
  std::map<int, WeatherSpan> spans_;
  std::map<int, std::string> spanFingerprints_;
  // (id, year) -> (database state, whether the year has weather rows).
  std::map<std::pair<int, int>, std::pair<std::string, bool>> yearsWithWeather_;
  std::atomic<std::uint64_t> loads_{0};
  std::atomic<std::uint64_t> loadFailures_{0};
};

}  // namespace xylor
