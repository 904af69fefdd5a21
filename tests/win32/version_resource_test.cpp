// Quennwick.exe's version resource, read back as Explorer and installers
// read it: the numbers and the strings from the project's version; and its
// application manifest, as Windows reads it at the start.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/win32/build_path.h"

namespace {

std::wstring Executable() { return WindowsPathOfBuild(QUENNWICK_EXE); }

std::wstring Wide(const std::string& text) {
  return {text.begin(), text.end()};
}

class VersionResourceTest : public testing::Test {
 protected:
  void SetUp() override {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(Executable().c_str(), &ignored);
    ASSERT_NE(size, 0U) << "no version resource";
    block.resize(size);
    ASSERT_NE(GetFileVersionInfoW(Executable().c_str(), 0, size, block.data()),
              0);
  }

  // A string of the US English, Unicode table; empty when missing.
  std::wstring Text(const wchar_t* name) {
    const std::wstring key =
        std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.data(), key.c_str(), &value, &length) == 0 ||
        length == 0) {
      return {};
    }
    return static_cast<const wchar_t*>(value);
  }

  std::vector<unsigned char> block;
};

TEST_F(VersionResourceTest, NumbersAreTheProjectVersion) {
  void* value = nullptr;
  UINT length = 0;
  ASSERT_NE(VerQueryValueW(block.data(), L"\\", &value, &length), 0);
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDU);
  const DWORD high = MAKELONG(QUENNWICK_VERSION_MINOR, QUENNWICK_VERSION_MAJOR);
  const DWORD low = MAKELONG(0, QUENNWICK_VERSION_PATCH);
  EXPECT_EQ(fixed->dwFileVersionMS, high);
  EXPECT_EQ(fixed->dwFileVersionLS, low);
  EXPECT_EQ(fixed->dwProductVersionMS, high);
  EXPECT_EQ(fixed->dwProductVersionLS, low);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_F(VersionResourceTest, StringsNameTheProductAndItsLicence) {
  EXPECT_EQ(Text(L"FileVersion"), Wide(QUENNWICK_VERSION));
  EXPECT_EQ(Text(L"ProductVersion"), Wide(QUENNWICK_VERSION));
  EXPECT_EQ(Text(L"ProductName"), L"Quennwick");
  EXPECT_EQ(Text(L"OriginalFilename"), L"Quennwick.exe");
  EXPECT_EQ(Text(L"LegalCopyright"),
            L"Copyright (c) 2026 the Quennwick authors. MIT licence.");
}

// The manifest resource as text; empty when there is none.
std::string Manifest() {
  HMODULE image =
      LoadLibraryExW(Executable().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (image == nullptr) {
    return {};
  }
  std::string text;
  HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1),
                              MAKEINTRESOURCEW(24));  // RT_MANIFEST
  HGLOBAL loaded = found == nullptr ? nullptr : LoadResource(image, found);
  const void* bytes = loaded == nullptr ? nullptr : LockResource(loaded);
  if (bytes != nullptr) {
    text.assign(static_cast<const char*>(bytes), SizeofResource(image, found));
  }
  FreeLibrary(image);
  return text;
}

// Run as the user who starts it, never elevated, and as a program of
// Windows 10 and 11 rather than a legacy one.
TEST(ManifestTest, AsksForNoElevationAndNamesWindows10And11) {
  const std::string manifest = Manifest();
  ASSERT_NE(manifest, "") << "no manifest resource";
  EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\""),
            std::string::npos);
  EXPECT_NE(manifest.find(
                "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"),
            std::string::npos);
  EXPECT_EQ(manifest.find("activeCodePage"), std::string::npos);
  EXPECT_EQ(manifest.find("longPathAware"), std::string::npos);
}

}  // namespace
