// Publishing a map's files as one set: a reader of the output directory sees
// the files of the run before or the files of this run, never a mix, also
// when the run is killed part-way through writing.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "maps/map_rasters.h"

namespace xylor {

// Fails with MapError when outDir is not a directory in which a map can be
// published: its parent must take a new folder beside it, and it may hold
// files but no folders (they could not be carried over in one step).
void CheckPublishable(const std::filesystem::path& outDir);

// The files go into a fresh folder beside outDir, with links to every other
// file of outDir, and that folder then takes outDir's place in one rename
// (an exchange where the file system has one). Runs that publish into one
// directory take turns. Throws MapError; outDir is then unchanged.
// beforeSwitch (tests) is called with the fresh folder when it is complete.
void PublishFiles(const std::filesystem::path& outDir, const std::vector<MapFile>& files,
                  const std::function<void(const std::filesystem::path&)>& beforeSwitch = {});

}  // namespace xylor
