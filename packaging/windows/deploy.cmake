# Lays out testeserial.exe with what it needs to run on a Windows machine that has no Qt:
# the Qt, libpq, OpenSSL and mingw runtime DLLs beside it, the Windows platform plugin, the
# native style and the SQL drivers, everything stripped; Qt's Portuguese translation in
# "translations"; the example script of the guided test in "Exemplos"; and the list of those
# files for the uninstaller. Called by the build with DEST, EXE, DLLS and SQLDRIVERS
# (|-separated), PLATFORM, STYLE, TRANSLATIONS, EXAMPLES, STRIP and FILE_LIST.
string(REPLACE "|" ";" DLLS "${DLLS}")
string(REPLACE "|" ";" SQLDRIVERS "${SQLDRIVERS}")
file(REMOVE_RECURSE "${DEST}")
file(MAKE_DIRECTORY "${DEST}/platforms" "${DEST}/styles" "${DEST}/sqldrivers"
     "${DEST}/translations" "${DEST}/Exemplos")
file(COPY ${DLLS} DESTINATION "${DEST}")
file(COPY "${PLATFORM}" DESTINATION "${DEST}/platforms")
file(COPY "${STYLE}" DESTINATION "${DEST}/styles")
file(COPY ${SQLDRIVERS} DESTINATION "${DEST}/sqldrivers")
file(COPY "${TRANSLATIONS}" DESTINATION "${DEST}/translations")
file(COPY "${EXAMPLES}" DESTINATION "${DEST}/Exemplos")
file(GLOB_RECURSE dlls "${DEST}/*.dll")
foreach(dll ${dlls})
    execute_process(COMMAND "${STRIP}" --strip-unneeded "${dll}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# What the uninstaller removes, file by file, then the folders it made (once empty).
file(GLOB_RECURSE files RELATIVE "${DEST}" "${DEST}/*")
list(APPEND files testeserial.exe)
list(SORT files)
set(list "")
foreach(f ${files})
    string(REPLACE "/" "\\" f "${f}")
    string(APPEND list "Delete \"$INSTDIR\\${f}\"\n")
endforeach()
foreach(dir platforms styles sqldrivers translations Exemplos)
    string(APPEND list "RMDir \"$INSTDIR\\${dir}\"\n")
endforeach()
file(WRITE "${FILE_LIST}" "${list}")

# The executable last: the build takes its presence for a complete folder.
execute_process(COMMAND "${STRIP}" --strip-all -o "${DEST}/testeserial.exe" "${EXE}"
                COMMAND_ERROR_IS_FATAL ANY)
