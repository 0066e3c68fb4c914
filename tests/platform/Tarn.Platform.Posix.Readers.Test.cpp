// The readers' module as the program loads it: what GLib, which comes with
// it, prints or logs goes to the debug log, never to the program's streams.
#include <glib.h>
#include <gtest/gtest.h>

#include "platform/Tarn.Platform.Shell.h"

TEST(ReaderModule, GLibWritesNothingToTheProgramsStreamsOnceTheModuleIsLoaded) {
  // A type name is asked from the module, which loads it.
  EXPECT_EQ(TFileTypeInfo::GetMimeType(".txt"), "text/plain");
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  g_printerr("printed to standard error\n");
  g_print("printed to standard output\n");
  g_message("a logged message");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
