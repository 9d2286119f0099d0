# Compiles the Windows-only sources with the mingw-w64 cross compiler and links them into a
# program, as warnings-as-errors C++20. Run by CTest:
#   cmake -DCOMPILER=... -DSOURCE_DIR=<src> -DOUT=<dir> -DSOURCES=a.cpp,b.cpp -DDRIVER=<cpp>
#         -P compile_windows.cmake
if(NOT COMPILER OR NOT EXISTS "${COMPILER}")
    message(FATAL_ERROR "x86_64-w64-mingw32-g++ not found: run scripts/setup.sh "
                        "(package g++-mingw-w64-x86-64)")
endif()
string(REPLACE "," ";" SOURCES "${SOURCES}")
file(MAKE_DIRECTORY "${OUT}")
set(flags -std=c++20 -Wall -Wextra -Werror -O2 "-I${SOURCE_DIR}")
set(objects)
foreach(source IN LISTS SOURCES DRIVER)
    get_filename_component(name "${source}" NAME_WE)
    if(NOT IS_ABSOLUTE "${source}")
        set(source "${SOURCE_DIR}/${source}")
    endif()
    message(STATUS "Compiling ${source}")
    execute_process(COMMAND "${COMPILER}" ${flags} -c "${source}" -o "${OUT}/${name}.o"
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${source} does not compile for Windows")
    endif()
    list(APPEND objects "${OUT}/${name}.o")
endforeach()
execute_process(COMMAND "${COMPILER}" ${objects} -o "${OUT}/windows_link_check.exe"
                        -ladvapi32 -lshell32 -lole32 -luuid RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "The Windows-only sources do not link")
endif()
