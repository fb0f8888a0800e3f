# SPDX-License-Identifier: AGPL-3.0-or-later
# Cross build of the Windows module with Debian's MinGW-w64 (the POSIX-threads flavour, whose C++
# library has std::thread and std::mutex).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(OSSICK_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${OSSICK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OSSICK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${OSSICK_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${OSSICK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The GCC and C++ runtimes go inside each binary, so the module needs only Windows' own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_RELEASE_INIT "-s")

# Programs built for Windows run under Wine, in a prefix of this build's own, where the build
# needs them (JUCE's moduleinfo.json helper) and as the tests.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${CMAKE_BINARY_DIR}/wine")
