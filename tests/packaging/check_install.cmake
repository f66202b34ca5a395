# Installs the build into PREFIX and checks what an engineer's machine would get: each program in
# its own folder with every shipped data file beside it, the marker that sends its writes to the
# user's folder, the commands, menu entries and icons, and a guide whose Chinese text is really
# there (embedded font, every chapter present).
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
    RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

set(failures "")
macro(expect condition text)
    if(NOT (${condition}))
        list(APPEND failures "${text}")
    endif()
endmacro()

set(app ${PREFIX}/lib/relaytools)
foreach(program companel lanpanel)
    expect("EXISTS ${app}/${program}/${program}" "${program} not installed into its folder")
    expect("EXISTS ${app}/${program}/per-user-data" "${program} folder lacks the per-user marker")
    expect("IS_SYMLINK ${PREFIX}/bin/${program}" "bin/${program} is not a link")
    if(IS_SYMLINK ${PREFIX}/bin/${program})
        file(REAL_PATH ${PREFIX}/bin/${program} target)
        file(REAL_PATH ${app}/${program}/${program} expected)
        expect("target STREQUAL expected" "bin/${program} points to ${target}")
    endif()
    expect("EXISTS ${PREFIX}/share/applications/relaytools-${program}.desktop"
        "no menu entry for ${program}")
    expect("EXISTS ${PREFIX}/share/icons/hicolor/scalable/apps/relaytools-${program}.svg"
        "no icon for ${program}")
    # Every data file the repository ships for the program lies beside it, under the same name.
    file(GLOB_RECURSE shipped RELATIVE ${RESOURCES}/${program} ${RESOURCES}/${program}/*)
    foreach(rel ${shipped})
        if(NOT rel MATCHES "^(icons|pictures)/")
            expect("EXISTS ${app}/${program}/${rel}" "${program}: ${rel} not installed")
        endif()
    endforeach()
endforeach()
foreach(sim vkd2950-sim pq4820-sim)
    expect("EXISTS ${PREFIX}/bin/${sim}" "${sim} not installed")
    expect("EXISTS ${PREFIX}/share/man/man1/${sim}.1" "no manual page for ${sim}")
endforeach()
expect("EXISTS ${PREFIX}/share/relaytools/vkd2950-sim/VKD2950.ini"
    "the simulator's point table is missing")

set(pdf ${app}/companel/帮助文件/help.pdf)
expect("EXISTS ${pdf}" "companel has no help.pdf")
expect("EXISTS ${app}/lanpanel/帮助文件/help.pdf" "lanpanel has no help.pdf")
if(EXISTS ${pdf} AND PDFTOTEXT AND PDFFONTS)
    execute_process(COMMAND ${PDFFONTS} ${pdf} OUTPUT_VARIABLE fonts)
    # Columns: name, type, encoding, embedded, subset, Unicode map: embedded, with its map.
    if(NOT fonts MATCHES "WenQuanYi[^\n]* yes +(yes|no) +yes")
        list(APPEND failures "the Chinese font is not embedded with its Unicode map:\n${fonts}")
    endif()
    execute_process(COMMAND ${PDFTOTEXT} -enc UTF-8 ${pdf} - OUTPUT_VARIABLE text)
    string(REGEX REPLACE "[ \n\f]" "" text "${text}")
    file(STRINGS ${GUIDE} headings REGEX "^##+ ")
    foreach(heading ${headings})
        string(REGEX REPLACE "^#+ " "" heading "${heading}")
        string(REGEX REPLACE "[ `]" "" heading "${heading}")
        string(FIND "${text}" "${heading}" at)
        expect("at GREATER -1" "help.pdf lacks the chapter \"${heading}\"")
    endforeach()
elseif(EXISTS ${pdf})
    list(APPEND failures "pdftotext/pdffonts missing (Debian: poppler-utils)")
endif()

if(failures)
    list(JOIN failures "\n  " report)
    message(FATAL_ERROR "installed layout:\n  ${report}")
endif()
message(STATUS "installed layout and guide as expected")
