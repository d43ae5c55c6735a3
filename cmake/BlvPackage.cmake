# The Debian package of `make deb`: the executable and its manual page, with
# the run-time dependencies read from the executable by dpkg-shlibdeps, so
# the list follows what the binary links and is never kept by hand (ISA-L's
# libisal2 among them, for the gzip files it reads).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME blv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Brimwick Software Co.")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen, read-only log viewer for the terminal")
# Lines of a control file's long description stay under 80 columns.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "blv, the Brimwick Log Viewer, lists the files of the current directory,"
  "indexes the chosen one behind a progress bar and shows it 24 lines at a"
  "time. It scrolls by line, page and column, searches with or without"
  "regard to letter case and draws the colour codes of bulletin-board logs."
  "A log compressed with gzip, bzip2, xz or zstd (a rotated syslog.2.gz)"
  "is shown as its text."
  "Every byte is shown as its code page 437 glyph, so nothing in a log can"
  "garble or take over the terminal.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
