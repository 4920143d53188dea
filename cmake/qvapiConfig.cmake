# The qvapi package: the imported target qvapi::qvapi, the shared library with the folder of its
# headers on the include path, so that a host includes them by their plain names ("IGateway.h").
# The library's own dependencies are linked into it; a host needs none of them.
include("${CMAKE_CURRENT_LIST_DIR}/qvapiTargets.cmake")
