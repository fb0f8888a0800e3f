# SPDX-License-Identifier: AGPL-3.0-or-later
# Run after JUCE writes the LV2 bundle's Turtle files (cmake -DBUNDLE=<folder> -P this file):
# the plug-in is listed as a reverb, the maintainer loses the empty address and e-mail that would
# resolve to the file's own path, the one unnamed program is not offered as a preset, and the UI
# does not list ui:noUserResize, a feature, among its extension data (the user resizes it).
# Running it again changes nothing.
if(NOT BUNDLE)
    message(FATAL_ERROR "BUNDLE is not set")
endif()

file(READ "${BUNDLE}/dsp.ttl" dsp)
string(REPLACE "\ta lv2:Plugin ;\n\tdoap:name" "\ta lv2:Plugin , lv2:ReverbPlugin ;\n\tdoap:name" dsp "${dsp}")
string(REPLACE "\t\tfoaf:homepage <> ;\n" "" dsp "${dsp}")
string(REPLACE "\t\tfoaf:mbox <> ;\n" "" dsp "${dsp}")
file(WRITE "${BUNDLE}/dsp.ttl" "${dsp}")

file(READ "${BUNDLE}/manifest.ttl" manifest)
string(REGEX REPLACE "\n<[^>\n]*:preset[0-9]+>\n\ta pset:Preset ;\n\tlv2:appliesTo <[^>\n]*> ;\n\trdfs:label \"\" ;\n\tstate:state [^\n]*\n" "" manifest "${manifest}")
file(WRITE "${BUNDLE}/manifest.ttl" "${manifest}")

file(READ "${BUNDLE}/ui.ttl" ui)
string(REPLACE "\t\tui:noUserResize ,\n" "" ui "${ui}")
file(WRITE "${BUNDLE}/ui.ttl" "${ui}")
