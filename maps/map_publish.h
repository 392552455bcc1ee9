// Publishing a map's files as one set: a reader of the output directory sees
// the files of the run before or the files of this run, never a mix, also
// when the run is killed part-way through writing.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "maps/map_rasters.h"

namespace xylor {

// Runs that publish into one directory take turns: the checks before a run,
// the switch of a run's set and a whole mosaic happen while the turn is held.
// The lock goes with the process, so a killed run leaves none; what a killed
// run left in or beside the directory is cleared by the next turn.
class PublishTurn {
 public:
  // Throws MapError when outDir is not a directory or cannot be locked.
  explicit PublishTurn(const std::filesystem::path& outDir);
  ~PublishTurn();
  PublishTurn(const PublishTurn&) = delete;
  PublishTurn& operator=(const PublishTurn&) = delete;

  const std::filesystem::path& Target() const { return target_; }

 private:
  std::filesystem::path target_;  // outDir, canonical
  int fd_ = -1;                   // the parent's lock
  int ownFd_ = -1;                // outDir's own: runs into its folders wait
};

// Fails with MapError when outDir is not a directory in which a map can be
// published: it must be writable, its parent must take a new folder beside
// it, a file must move from it into that parent (not so when outDir is a
// mount point), and it may hold files and the folders our own runs publish
// beside a map (outlook, series, YYYY-MM-DD dated maps; files only in them),
// but no other folder. probeSuffix keeps the probe file of a tile run
// apart from another's. Clears what killed runs left.
void CheckPublishable(const PublishTurn& turn, const std::string& probeSuffix);

// What a set takes over from the directory besides its new files.
struct CarriedFiles {
  // Hard links in the new set: {name in the set, file of the directory}. The
  // set keeps the very file it was given when that file is replaced later.
  std::vector<std::pair<std::string, std::string>> links;
  // Files of the directory that the new set leaves out.
  std::vector<std::string> dropped;
};

// The files go into a fresh folder beside the output directory, with links
// to every other file of it (but the temporaries of killed runs) and copies
// made of links of its own folders (outlook, series, dated maps), and that
// folder then takes the directory's place in one rename (an exchange where
// the file system has one). Throws MapError; the directory is then
// unchanged. beforeSwitch (tests) is called with the fresh folder when it is
// complete.
void PublishFiles(const PublishTurn& turn, const std::vector<MapFile>& files,
                  const std::function<void(const std::filesystem::path&)>& beforeSwitch = {},
                  const CarriedFiles& carried = {});

// The same in a turn of its own.
void PublishFiles(const std::filesystem::path& outDir, const std::vector<MapFile>& files,
                  const std::function<void(const std::filesystem::path&)>& beforeSwitch = {});

}  // namespace xylor
