# Fixed values that stored files, peers and cameras depend on. Each is one
# build setting whose default is the value they rely on; components turn them
# into generated headers (using <NAME>_ESCAPED) and never log them.

set(OXA_CREDENTIAL_FIELD_KEY "zQm#TrwPE51XV8" CACHE STRING
    "Key of the System.ini credential fields (stored values depend on it)")
set(OXA_DEFAULT_ACCOUNT_NAME "admin" CACHE STRING "Box account used while none is stored")
set(OXA_DEFAULT_ACCOUNT_PASSWORD "qelty" CACHE STRING "Password of the default box account")
set(OXA_CAMERA_LIST_KEY "TrwPE51XV8" CACHE STRING
    "Key of the camera credentials in camera-list records (stored records depend on it)")
set(OXA_DEFAULT_CAMERA_USER "admin" CACHE STRING "Camera account a saved camera gets by default")
set(OXA_DEFAULT_CAMERA_PASSWORD "qelty" CACHE STRING "Password of the default camera account")
set(OXA_CAMERA_FACTORY_CREDENTIAL "{(K_r_V_7?8~=2*9;)}" CACHE STRING
    "Account of a camera of the maker's protocol before it is set up")
set(OXA_CAMERA_DEFAULT_ACCOUNT "7392" CACHE STRING
    "User name and password of a camera connect record not yet filled")

set(OXA_FIXED_SETTINGS
  OXA_CREDENTIAL_FIELD_KEY OXA_DEFAULT_ACCOUNT_NAME OXA_DEFAULT_ACCOUNT_PASSWORD
  OXA_CAMERA_LIST_KEY OXA_DEFAULT_CAMERA_USER OXA_DEFAULT_CAMERA_PASSWORD
  OXA_CAMERA_FACTORY_CREDENTIAL OXA_CAMERA_DEFAULT_ACCOUNT)
mark_as_advanced(${OXA_FIXED_SETTINGS})
foreach(setting IN LISTS OXA_FIXED_SETTINGS)
  string(REPLACE "\\" "\\\\" escaped "${${setting}}")
  string(REPLACE "\"" "\\\"" escaped "${escaped}")
  set(${setting}_ESCAPED "${escaped}")
endforeach()

string(LENGTH "${OXA_CAMERA_LIST_KEY}" key_length)
if(key_length EQUAL 0 OR key_length GREATER 15)
  message(FATAL_ERROR "OXA_CAMERA_LIST_KEY must be 1 to 15 characters (it fills a 16-byte field)")
endif()
