#include "shell/file_dialogs.hpp"

#include <gtest/gtest.h>

namespace corvalane::shell {
namespace {

bool passes(GtkFileFilter* filter, const char* name) {
  GtkFileFilterInfo info{};
  info.contains = static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_DISPLAY_NAME | GTK_FILE_FILTER_FILENAME);
  info.display_name = name;
  info.filename = name;
  return gtk_file_filter_filter(filter, &info) == TRUE;
}

// The fault: GTK 3 matches a pattern in one letter case, so "*.mp3" hid A.MP3
// in "Choose tracks".
TEST(FileDialogs, TheAudioFilterOffersEveryLetterCase) {
  GtkFileFilter* plain = gtk_file_filter_new();
  g_object_ref_sink(plain);
  gtk_file_filter_add_pattern(plain, "*.mp3");
  EXPECT_FALSE(passes(plain, "A.MP3"));  // what GTK does with a plain pattern
  g_object_unref(plain);

  GtkFileFilter* audio = extension_filter("Audio", {"mp3", "wav", "m4a", "aac", "flac", "ogg"});
  g_object_ref_sink(audio);
  EXPECT_STREQ(gtk_file_filter_get_name(audio), "Audio");
  for (const char* name : {"a.mp3", "A.MP3", "b.Wav", "c.M4A", "d.aac", "e.FLAC", "f.oGg"}) {
    EXPECT_TRUE(passes(audio, name)) << name;
  }
  for (const char* name : {"cover.jpg", "song.mp3.part", "song.opus", "mp3"}) EXPECT_FALSE(passes(audio, name)) << name;
  g_object_unref(audio);
  EXPECT_EQ(any_case_pattern("m4a"), "*.[mM]4[aA]");
}

}  // namespace
}  // namespace corvalane::shell
