# tevo7_logic_library(name SOURCES ... LIBS ...)
# A subsystem's logic: no QtWidgets. Its include path puts a guard ahead of
# Qt's headers, and it links no widget library, so including a widget fails to
# build whatever path the include takes.
function(tevo7_logic_library name)
    cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} STATIC ${L_SOURCES})
    target_include_directories(${name} BEFORE PRIVATE ${PROJECT_SOURCE_DIR}/cmake/no-widgets)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${L_LIBS} PRIVATE tevo7_build_flags)
    set_property(GLOBAL APPEND PROPERTY TEVO7_LOGIC_LIBRARIES ${name})
endfunction()

# tevo7_ui_library(name SOURCES ... LIBS ...)
# A subsystem's windows: the only libraries (with app) that link QtWidgets.
function(tevo7_ui_library name)
    cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} STATIC ${L_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${L_LIBS} Qt6::Widgets PRIVATE tevo7_build_flags)
endfunction()

# The floors: the logic libraries each logic library may reach, directly or
# through another. Each floor stands on the ones below it and on nothing
# beside it; the monitor stands on the wire alone, so that it names every
# frame without linking any subsystem. (upgrade reads the board's
# identification through admin.)
set(TEVO7_FLOOR_platform "")
set(TEVO7_FLOOR_platform_fakes platform)
set(TEVO7_FLOOR_platform_io platform)
# IR signals and their formats stand on Qt alone.
set(TEVO7_FLOOR_ir "")
set(TEVO7_FLOOR_protocol crc16)
set(TEVO7_FLOOR_link protocol platform crc16)
set(TEVO7_FLOOR_monitor protocol platform crc16)
set(TEVO7_FLOOR_commands link ${TEVO7_FLOOR_link})
set(TEVO7_FLOOR_admin commands ${TEVO7_FLOOR_commands})
# The workbench names the protocol of what it captures.
set(TEVO7_FLOOR_receiver commands ir ${TEVO7_FLOOR_commands})
set(TEVO7_FLOOR_upgrade admin ${TEVO7_FLOOR_admin})
# A production station runs the board operations in a recipe's order and
# keeps their records; it reads IR codes through the formats.
set(TEVO7_FLOOR_station upgrade receiver ${TEVO7_FLOOR_upgrade} ir)
# The command line stands on every subsystem and the platform's Qt side that
# needs no screen.
set(TEVO7_FLOOR_cli station upgrade receiver ${TEVO7_FLOOR_upgrade} ir platform_io)

# Fails the configuration when a logic library links QtWidgets, or reaches a
# library of the project its floor may not use, directly or through another
# library; and when a logic library has no floor.
function(tevo7_check_logic_libraries)
    get_property(logic GLOBAL PROPERTY TEVO7_LOGIC_LIBRARIES)
    set(project_libraries ${logic} crc16)
    foreach(lib ${logic})
        if(NOT DEFINED TEVO7_FLOOR_${lib})
            message(FATAL_ERROR "logic library ${lib} has no floor: add TEVO7_FLOOR_${lib} "
                "(the libraries it may use) to cmake/Tevo7Libraries.cmake")
        endif()
        set(seen "")
        set(todo ${lib})
        while(todo)
            list(POP_FRONT todo current)
            if(current IN_LIST seen)
                continue()
            endif()
            list(APPEND seen ${current})
            if(current STREQUAL "Qt6::Widgets")
                message(FATAL_ERROR "logic library ${lib} links Qt6::Widgets")
            endif()
            if(NOT current STREQUAL lib AND current IN_LIST project_libraries
                AND NOT current IN_LIST TEVO7_FLOOR_${lib})
                message(FATAL_ERROR "logic library ${lib} links ${current}, which its floor "
                    "may not use (it may use: ${TEVO7_FLOOR_${lib}})")
            endif()
            if(TARGET ${current})
                get_target_property(deps ${current} INTERFACE_LINK_LIBRARIES)
                if(deps)
                    list(APPEND todo ${deps})
                endif()
            endif()
        endwhile()
    endforeach()
endfunction()
