// The caller-side binding and the model library's own state class in one
// translation unit: were they one name, a program linking both would hold two
// definitions of one class, which this file would no longer compile to show.
#include "json_processor/library_binding.h"
#include "modellib/model_library.h"

#include <gtest/gtest.h>

#include <type_traits>

TEST(ModelLibraryNames, BindingAndLibraryStateAreDistinctClasses) {
  static_assert(!std::is_same_v<xylor::ModelLibraryBinding, xylor::ModelLibrary>);
  static_assert(std::is_abstract_v<xylor::ModelLibraryBinding>);
}
