// Renders the critical values window to PNG, offscreen:
// critical_values_screenshots <output directory>.
#include "charttools/form_graph.h"
#include "common/ui/screenshot_tool.h"
#include "critical_values/form_critical_values.h"

#include <QLineEdit>
#include <QToolButton>

int main(int argc, char** argv) {
  return xylor::RunScreenshotTool(argc, argv, [](xylor::ScreenshotShelf& shelf) {
    xylor::TFormOMKCriticalValues form;
    // SkipStartup marks the form as already activated, so its first activation shows no start-up
    // prompt while it is rendered offscreen.
    form.SkipStartup();
    // Finds a line edit by its object name and sets its text. Each call changes only that edit.
    const auto set = [&form](const char* name, const char* text) {
      form.findChild<QLineEdit*>(QLatin1String(name))->setText(QLatin1String(text));
    };
    set("EditN1", "4");
    set("EditN2", "12");
    set("EditNorm", "1.96");
    set("EditChiPrc", "95");
    set("EditTPrc", "97.5");
    set("EditF", "3.26");
    // Each row converts from whichever of its two edits is filled: the value for the normal and F
    // rows, the probability for chi-square and t.
    for (const char* button : {"btnNorm", "btnChi", "btnT", "btnF"}) {
      form.findChild<QToolButton*>(QLatin1String(button))->click();
    }
    shelf.Save(&form, QStringLiteral("critical_values"));
    // One degree of freedom: library 1 is far off, the rows show the
    // accurate values beside its answers.
    set("EditN1", "1");
    set("EditN2", "1");
    set("EditChi", "");
    set("EditT", "");
    set("EditF", "");
    set("EditFPrc", "95");
    // The value edits were cleared above, so these rows compute values from their probabilities
    // with one degree of freedom.
    for (const char* button : {"btnChi", "btnT", "btnF"}) {
      form.findChild<QToolButton*>(QLatin1String(button))->click();
    }
    shelf.Save(&form, QStringLiteral("critical_values_reference"));
    set("EditN1", "4");
    // df1 is set back to 4 first, so the t series is drawn with four degrees of freedom before the
    // normal series joins it.
    form.findChild<QToolButton*>(QStringLiteral("btnGraphT"))->click();
    form.findChild<QToolButton*>(QStringLiteral("btnGraphNorm"))->click();
    // Saves the shared graph window that the plots filled, not the form.
    shelf.Save(xylor::FormGraph, QStringLiteral("critical_values_graph"));
  });
}
