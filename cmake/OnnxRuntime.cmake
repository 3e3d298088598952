# ONNX Runtime's shared library and headers, fetched by scripts/install-onnxruntime into a cache folder
# outside the repository (KESTRANE_ONNXRUNTIME_DIR overrides the place).
if(TARGET OnnxRuntime::OnnxRuntime)
  return()
endif()
set(onnxruntime_default_dir "$ENV{KESTRANE_ONNXRUNTIME_DIR}")
if(NOT onnxruntime_default_dir)
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(onnxruntime_default_dir "$ENV{XDG_CACHE_HOME}/kestrane/onnxruntime-0.4.9")
  else()
    set(onnxruntime_default_dir "$ENV{HOME}/.cache/kestrane/onnxruntime-0.4.9")
  endif()
endif()
set(KESTRANE_ONNXRUNTIME_DIR "${onnxruntime_default_dir}" CACHE PATH "Folder of ONNX Runtime (lib/, include/)")
if(NOT EXISTS "${KESTRANE_ONNXRUNTIME_DIR}/lib/libonnxruntime.so.1" OR
   NOT EXISTS "${KESTRANE_ONNXRUNTIME_DIR}/include/onnxruntime_cxx_api.h")
  message(FATAL_ERROR "ONNX Runtime not found in ${KESTRANE_ONNXRUNTIME_DIR}: run scripts/install-deps")
endif()
add_library(OnnxRuntime::OnnxRuntime SHARED IMPORTED)
set_target_properties(OnnxRuntime::OnnxRuntime PROPERTIES
  IMPORTED_LOCATION "${KESTRANE_ONNXRUNTIME_DIR}/lib/libonnxruntime.so.1"
  IMPORTED_SONAME "libonnxruntime.so.1")
# Its headers are not ours: no warnings from them.
target_include_directories(OnnxRuntime::OnnxRuntime SYSTEM INTERFACE "${KESTRANE_ONNXRUNTIME_DIR}/include")
