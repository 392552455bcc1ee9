// A model list of the model library: the lines of "modellist.ini" (line
// number = model id) with the models loaded on first use, and the end date of
// every run. Everything a model holds (its grid, its weather rows, its
// runners) belongs to one library: libraries over the same models share
// nothing, so one may end while another runs. The C exports keep one for the
// process; C++ callers hold their own.
#pragma once

#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "modellib/model_module.h"

namespace xylor {

struct ModelLine {
  QString Name;
  QString Directory;  // ends with "/" unless empty
  std::unique_ptr<TModelModule> Model;
};

class ModelLibrary {
 public:
  // An empty library: no models, end date 0.
  ModelLibrary() = default;
  // Reads "<directory>modellist.ini" (a "/" is added to the directory when it
  // lacks one) and sets the end date to today. A list that cannot be read
  // leaves no models and sends a message naming the file.
  explicit ModelLibrary(const QString& directory);
  ModelLibrary(ModelLibrary&&) = default;
  ModelLibrary& operator=(ModelLibrary&&) = default;
  ModelLibrary(const ModelLibrary&) = delete;
  ModelLibrary& operator=(const ModelLibrary&) = delete;
  // Releases every model with its grid; runners handed out stay valid.
  ~ModelLibrary() = default;

  // The line number of a name (letter case ignored, first of duplicates), or -1.
  int Find(const QString& name) const;
  // The model of line `id`, loaded on first use; null when the id is outside
  // the list or the model cannot be loaded (the next call tries again), with
  // the reason in *why when given.
  TModelModule* Model(int id, std::string* why = nullptr);
  // Names in list order joined by ";"; owned here until the next call or the
  // library's end.
  const char* ModelListText();

  TDateTime EndDate() const { return endDate_; }
  void SetEndDate(TDateTime date) { endDate_ = date; }
  int Count() const { return static_cast<int>(lines_.size()); }
  // The name and directory of a line; `id` must be within the list.
  const QString& Name(int id) const { return lines_.at(static_cast<std::size_t>(id)).Name; }
  const QString& Directory(int id) const {
    return lines_.at(static_cast<std::size_t>(id)).Directory;
  }
  // True when the model of line `id` is loaded.
  bool IsLoaded(int id) const {
    return id >= 0 && id < Count() && lines_[static_cast<std::size_t>(id)].Model != nullptr;
  }

 private:
  std::vector<ModelLine> lines_;
  TDateTime endDate_ = 0;
  std::string listText_;
};

}  // namespace xylor
