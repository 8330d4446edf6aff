# Tests of the catalogue's windows and the admin program.
tovrin_add_qtest(test_products_window
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_products_window.cpp ${CMAKE_CURRENT_LIST_DIR}/UiTestSupport.h
  LIBS tovrin_catalogue_ui PkgConfig::SODIUM)
tovrin_add_qtest(test_edit_product
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_edit_product.cpp ${CMAKE_CURRENT_LIST_DIR}/UiTestSupport.h
  LIBS tovrin_catalogue_ui PkgConfig::SODIUM)
tovrin_add_qtest(test_password
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_password.cpp ${CMAKE_CURRENT_LIST_DIR}/UiTestSupport.h
  LIBS tovrin_catalogue_ui PkgConfig::SODIUM)
add_dependencies(test_password tovrin-admin)
target_compile_definitions(test_password PRIVATE TOVRIN_ADMIN_PROGRAM="$<TARGET_FILE:tovrin-admin>")
