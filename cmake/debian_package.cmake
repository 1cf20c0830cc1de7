# The Debian package: `cpack -G DEB` in the build directory makes cloudthin_<version>_<arch>.deb
# holding what `cmake --install` installs, under /usr.
set(CPACK_PACKAGE_NAME cloudthin)
set(CPACK_PACKAGE_VENDOR "the cloudthin developers")
set(CPACK_PACKAGE_CONTACT "the cloudthin developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "cloudthin reads an ASPRS LAS or LAZ file with its own decoder and writes the x, y, z of "
       "its points as a PCD v0.7 file, ascii or binary, optionally thinned to every n-th point, "
       "a random subset or one centroid per voxel.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# dpkg-shlibdeps (from dpkg-dev) works out the library versions the program needs; without it
# the package names the libraries the program links, unversioned.
find_program(CLOUDTHIN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(CLOUDTHIN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()
include(CPack)
