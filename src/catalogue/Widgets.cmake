# The catalogue's windows: product list, product editor, password dialog.
add_library(tovrin_catalogue_ui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TfrmProducts.h ${CMAKE_CURRENT_LIST_DIR}/TfrmProducts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TfrmEditProduct.h ${CMAKE_CURRENT_LIST_DIR}/TfrmEditProduct.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TfrmPassword.h ${CMAKE_CURRENT_LIST_DIR}/TfrmPassword.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AdminPassword.h ${CMAKE_CURRENT_LIST_DIR}/AdminPassword.cpp
)
target_include_directories(tovrin_catalogue_ui PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tovrin_catalogue_ui PUBLIC tovrin_catalogue tovrin_messages Qt6::Widgets
  PRIVATE PkgConfig::SODIUM)

# Sets the administrator password of an installation (stores only its hash).
add_executable(tovrin-admin ${CMAKE_CURRENT_LIST_DIR}/admin/main.cpp)
target_link_libraries(tovrin-admin PRIVATE tovrin_catalogue_ui tovrin_catalogue PkgConfig::SODIUM)
