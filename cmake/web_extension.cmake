# The web-process extension that carries raw-byte command answers past the
# corvalane:// scheme, and its benchmark.

pkg_check_modules(WEB_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)

# The sealed memfd both processes handle: the shell writes it, the extension
# checks it. Position independent, as the extension is a shared library.
# (The native core compiles the same file for the shell.)
add_library(corvalane_sealed_memfd OBJECT src/common/sealed_memfd.cpp)
set_target_properties(corvalane_sealed_memfd PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden)
target_include_directories(corvalane_sealed_memfd PUBLIC src)

# WebKit loads every module in build/web-extensions, the folder the shell names
# beside its executable (Shell::create_web_context).
add_library(corvalane_web_extension MODULE
  src/web_extension/entry.cpp
  src/web_extension/raw_invoke.cpp
  src/web_extension/answer_buffer.cpp
  src/web_extension/caged_array_buffer.cpp
  src/common/system_error.cpp
  src/common/atomic_file.cpp
  src/common/temporary_file.cpp)
target_include_directories(corvalane_web_extension PRIVATE src)
target_link_libraries(corvalane_web_extension PRIVATE corvalane_sealed_memfd PkgConfig::WEB_EXTENSION ${CMAKE_DL_LIBS})
set_target_properties(corvalane_web_extension PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/web-extensions
  PREFIX ""
  OUTPUT_NAME corvalane-web-extension
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_link_options(corvalane_web_extension PRIVATE -Wl,--no-undefined)
add_dependencies(corvalane corvalane_web_extension)

# bench/ipc: request-to-ArrayBuffer speed of the scheme and of the extension.
add_custom_target(bench-ipc
  COMMAND ${CMAKE_SOURCE_DIR}/bench/ipc/run ${CMAKE_BINARY_DIR}
  DEPENDS corvalane corvalane_web_extension
  USES_TERMINAL
  VERBATIM)
