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
# expect(<what is wrong otherwise> <condition...>)
macro(expect text)
    if(NOT (${ARGN}))
        list(APPEND failures "${text}")
    endif()
endmacro()

set(app ${PREFIX}/lib/relaytools)
foreach(program companel lanpanel)
    expect("${program} not installed into its folder"
        EXISTS ${app}/${program}/${program})
    expect("${program} folder lacks the per-user marker"
        EXISTS ${app}/${program}/per-user-data)
    expect("bin/${program} is not a link"
        IS_SYMLINK ${PREFIX}/bin/${program})
    if(IS_SYMLINK ${PREFIX}/bin/${program})
        file(REAL_PATH ${PREFIX}/bin/${program} target)
        file(REAL_PATH ${app}/${program}/${program} expected)
        expect("bin/${program} points to ${target}"
            target STREQUAL expected)
    endif()
    expect("no menu entry for ${program}"
        EXISTS ${PREFIX}/share/applications/relaytools-${program}.desktop)
    expect("no icon for ${program}"
        EXISTS ${PREFIX}/share/icons/hicolor/scalable/apps/relaytools-${program}.svg)
    # Every data file the repository ships for the program lies beside it, under the same name.
    file(GLOB_RECURSE shipped RELATIVE ${RESOURCES}/${program} ${RESOURCES}/${program}/*)
    foreach(rel ${shipped})
        if(NOT rel MATCHES "^(icons|pictures)/")
            expect("${program}: ${rel} not installed"
                EXISTS ${app}/${program}/${rel})
        endif()
    endforeach()
endforeach()
foreach(sim vkd2950-sim pq4820-sim relayctl)
    expect("${sim} not installed"
        EXISTS ${PREFIX}/bin/${sim})
    expect("no manual page for ${sim}"
        EXISTS ${PREFIX}/share/man/man1/${sim}.1)
endforeach()
foreach(package companel lanpanel relaytools-simulators relayctl)
    expect("${package} has no copyright statement"
        EXISTS ${PREFIX}/share/doc/${package}/copyright)
endforeach()
expect("the simulator's point table is missing"
    EXISTS ${PREFIX}/share/relaytools/vkd2950-sim/VKD2950.ini)

set(pdf ${app}/companel/帮助文件/help.pdf)
expect("companel has no help.pdf"
    EXISTS ${pdf})
expect("lanpanel has no help.pdf"
    EXISTS ${app}/lanpanel/帮助文件/help.pdf)
if(EXISTS ${pdf} AND PDFTOTEXT AND PDFFONTS)
    execute_process(COMMAND ${PDFFONTS} ${pdf} OUTPUT_VARIABLE fonts)
    # Columns: name, type, encoding, embedded, subset, Unicode map: embedded, with its map.
    if(NOT fonts MATCHES "WenQuanYi[^\n]* yes +(yes|no) +yes")
        list(APPEND failures "the Chinese font is not embedded with its Unicode map:\n${fonts}")
    endif()
    execute_process(COMMAND ${PDFTOTEXT} -enc UTF-8 ${pdf} - OUTPUT_VARIABLE text)
    string(ASCII 12 formfeed)
    string(REGEX REPLACE "[ \n${formfeed}]" "" text "${text}")
    file(STRINGS ${GUIDE} headings ENCODING UTF-8 REGEX "^##+ ")
    foreach(heading ${headings})
        string(REGEX REPLACE "^#+ " "" heading "${heading}")
        string(REGEX REPLACE "[ `]" "" heading "${heading}")
        string(FIND "${text}" "${heading}" at)
        expect("help.pdf lacks the chapter ${heading}" at GREATER -1)
    endforeach()
elseif(EXISTS ${pdf})
    list(APPEND failures "pdftotext/pdffonts missing (Debian: poppler-utils)")
endif()

if(failures)
    list(JOIN failures "\n  " report)
    message(FATAL_ERROR "installed layout:\n  ${report}")
endif()
message(STATUS "installed layout and guide as expected")
