# HDF4 from the system packages (headers under <include>/hdf), as one
# interface target for the ingest library and the Level 1B generator.
find_path(KOLV_HDF4_INCLUDE_DIR mfhdf.h PATH_SUFFIXES hdf REQUIRED)
find_library(KOLV_HDF4_MFHDF mfhdf REQUIRED)
find_library(KOLV_HDF4_DF df REQUIRED)
add_library(kolv_hdf4 INTERFACE)
target_include_directories(kolv_hdf4 SYSTEM INTERFACE ${KOLV_HDF4_INCLUDE_DIR})
target_link_libraries(kolv_hdf4 INTERFACE ${KOLV_HDF4_MFHDF} ${KOLV_HDF4_DF})
