#include "macos/BundleResources.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(BundleResources, ExecutablesFolderOutsideABundleAndTheSetting) {
    // The test program runs from the build tree, not from an application bundle.
    const std::string own = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_EQ(macos::mainBundleResourcePath(), own);

    macos::setMainBundleResourcePath("/Applications/X.app/Contents/Resources");
    EXPECT_EQ(macos::mainBundleResourcePath(), "/Applications/X.app/Contents/Resources");
    macos::setMainBundleResourcePath("");
    EXPECT_EQ(macos::mainBundleResourcePath(), own);
}

}  // namespace
