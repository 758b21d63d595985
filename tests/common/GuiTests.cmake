# The Qt Test suites of the program's windows: one test-support library
# (GuiTest.h, the fixture that answers modal windows and reads the grid, and
# test_main.h, a main that keeps settings and recovery files away from the
# user's), and varlush_gui_test(name) to add a suite. They run on the
# offscreen platform, or, in the static Qt of the Windows build (which has
# none), on the minimal one with Windows' own fonts, under the emulator.
add_library(varlush_gui_test_support INTERFACE)
target_include_directories(varlush_gui_test_support INTERFACE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(varlush_gui_test_support INTERFACE varlush_shell varlush_test_support Qt6::Test)

if(WIN32)
  set(gui_test_platform "minimal:enable_fonts")
else()
  set(gui_test_platform offscreen)
endif()

# A suite of windows from `name`.cpp in the calling folder.
function(varlush_gui_test name)
  qt_add_executable(${name} ${name}.cpp)
  target_link_libraries(${name} PRIVATE varlush_gui_test_support)
  varlush_add_gui_test(${name})
  # Some of the suites start the program itself.
  target_compile_definitions(${name} PRIVATE VARLUSH_EDITOR_PATH="$<TARGET_FILE:varlush-editor>")
  add_dependencies(${name} varlush-editor)
endfunction()

# The test of a suite already made (also of one without windows).
function(varlush_add_gui_test name)
  if(WIN32)
    set_target_properties(${name} PROPERTIES WIN32_EXECUTABLE OFF)
    qt_import_plugins(${name} INCLUDE Qt6::QMinimalIntegrationPlugin)
    # On the command line: under Wine the platform named in QT_QPA_PLATFORM
    # does not reach Qt, which then asks for the test main's default.
    add_test(NAME ${name} COMMAND ${name} -platform ${gui_test_platform})
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=${gui_test_platform}" TIMEOUT 300)
endfunction()
