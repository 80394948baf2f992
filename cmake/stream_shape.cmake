# The stream's shape as passthrough/stream_shape.hpp declares it, written to
# ${PROJECT_BINARY_DIR}/stream_shape.json for the Python tests and benchmark,
# so that they read the header's values rather than a copy of them.
set(stream_shape_header ${PROJECT_SOURCE_DIR}/passthrough/stream_shape.hpp)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${stream_shape_header})
file(READ ${stream_shape_header} stream_shape_text)
string(REGEX MATCH "CHUNK = ([0-9]+)" stream_shape_chunk "${stream_shape_text}")
set(stream_shape_chunk ${CMAKE_MATCH_1})
string(REGEX MATCH "FORMAT = (pa[A-Za-z0-9]+)" stream_shape_format "${stream_shape_text}")
set(stream_shape_format ${CMAKE_MATCH_1})
if(NOT stream_shape_chunk OR NOT stream_shape_format)
  message(FATAL_ERROR "no CHUNK or FORMAT found in ${stream_shape_header}")
endif()
# Each format that SampleOf in the header holds: its bytes and ALSA's name.
set(stream_shape_paInt16 2 S16_LE)
set(stream_shape_paInt32 4 S32_LE)
set(stream_shape_paFloat32 4 FLOAT_LE)
if(NOT DEFINED stream_shape_${stream_shape_format})
  message(FATAL_ERROR "${stream_shape_format} has no entry in cmake/stream_shape.cmake")
endif()
list(GET stream_shape_${stream_shape_format} 0 stream_shape_bytes)
list(GET stream_shape_${stream_shape_format} 1 stream_shape_alsa)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/stream_shape.json CONTENT
  "{\"CHUNK\": ${stream_shape_chunk}, \"FORMAT\": \"${stream_shape_format}\", \
\"sample_bytes\": ${stream_shape_bytes}, \"alsa_format\": \"${stream_shape_alsa}\"}\n")
set(ORVANE_STREAM_SHAPE ${PROJECT_BINARY_DIR}/stream_shape.json)
