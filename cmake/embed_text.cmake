# Makes a text file into a C++ source that defines it as one NUL-ended
# char array, so that a program carries the text with it.
#   cmake -DINPUT=FILE -DOUTPUT=FILE.cpp -DNAMESPACE=drovel::checks -DNAME=kName
#         -P embed_text.cmake
# The array is NAMESPACE::NAME; carriage returns are dropped, so a checkout
# with Windows line ends embeds the same text.
file(READ ${INPUT} text)
string(REPLACE "\r" "" text "${text}")
string(REPLACE "\\" "\\\\" text "${text}")
string(REPLACE "\"" "\\\"" text "${text}")
string(REPLACE "\n" "\\n\"\n    \"" text "${text}")
get_filename_component(source ${INPUT} NAME)
file(WRITE ${OUTPUT}
  "// Made by the build from ${source}; edit that file, not this one.\n"
  "namespace ${NAMESPACE} {\n"
  "extern const char ${NAME}[];\n"
  "const char ${NAME}[] =\n"
  "    \"${text}\";\n"
  "} // namespace ${NAMESPACE}\n")
