#pragma once
// Support for the programs that render windows to PNG files offscreen
// (scripts/screenshots), so a person can look at every window without a display.
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace xylor {

class Prompts;

class ScreenshotShelf {
 public:
  explicit ScreenshotShelf(QString directory) : directory_(std::move(directory)) {}
  // Shows the window, lets it lay itself out and writes <directory>/<name>.png.
  bool Save(QWidget* window, const QString& name);
  // A window that could not be prepared: reported, and the tool fails.
  void Fail(const QString& why);
  const QString& Directory() const { return directory_; }
  bool AllSaved() const { return allSaved_; }

 private:
  QString directory_;
  bool allSaved_ = true;
};

// A program's start-up as a first-time user meets it, without anyone to ask:
// while it lives, settings sit below a plain file, so they cannot be stored
// and start-up asks nobody for a user name, and every dialog is rejected.
class UnattendedStartup {
 public:
  explicit UnattendedStartup(const QString& scratchDirectory);
  ~UnattendedStartup();
  UnattendedStartup(const UnattendedStartup&) = delete;
  UnattendedStartup& operator=(const UnattendedStartup&) = delete;

 private:
  class NoAnswers;
  std::unique_ptr<NoAnswers> prompts_;
  Prompts* previous_ = nullptr;
};

// The whole program of a screenshot tool: `tool <output directory>`. Runs
// offscreen with settings kept in a temporary directory and the build tree's
// common directory; exit status 0 only when every picture was written.
int RunScreenshotTool(int argc, char** argv, const std::function<void(ScreenshotShelf&)>& render);

}  // namespace xylor
