-- SPDX-License-Identifier: AGPL-3.0-or-later
-- Runs in ardour7-lua. OSSICK_STEP=create builds a session: a stereo track whose first processor
-- plays the test signal and whose second is the pedal (OSSICK_FORMAT VST3 or LV2), sets knobs,
-- draws a Mix automation lane, exports and saves. OSSICK_STEP=reload loads that session in a new
-- process, prints what it reads back and exports again, then loads a factory preset.
local step = assert (os.getenv ("OSSICK_STEP"))
local format = assert (os.getenv ("OSSICK_FORMAT"))
local folder = assert (os.getenv ("OSSICK_SESSION_DIR"))
local out = assert (os.getenv ("OSSICK_OUT_DIR"))
local floatPreset = "0b7b6c1e-5f0a-4c55-9d0e-0551c4e0a001"
local rate = 48000

AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_sample_rate (rate)
AudioEngine:set_buffer_size (256)
assert (AudioEngine:start (false) == 0, "the Dummy backend did not start")

-- The pedal's control for a knob: its parameter (VST3) or control port (LV2), by name.
local function control (proc, knob)
	local automatable = proc:to_automatable ()
	for param in automatable:all_automatable_params ():iter () do
		local ac = automatable:automation_control (param, false)
		if not ac:isnil () then
			local name = ac:name ():lower ()
			if name == knob or name:sub (-#knob - 1) == ":" .. knob then
				return ac
			end
		end
	end
	error ("no control for " .. knob)
end

local function export (name, seconds)
	local e = Session:simple_export ()
	e:set_name (name)
	e:set_folder (out)
	e:set_range (0, seconds * rate)
	assert (e:set_preset (floatPreset), "no float WAV preset")
	assert (e:run_export (), "export " .. name .. " failed")
	print ("exported " .. name)
end

if step == "create" then
	assert (create_session (folder, "pedal", rate), "cannot create the session")
	local track = Session:new_audio_track (2, 2, nil, 1, "Signal", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
	local signal = ARDOUR.LuaAPI.new_plugin (Session, "Ossick Test Signal", ARDOUR.PluginType.Lua, "")
	assert (not signal:isnil (), "no test signal processor")
	assert (track:add_processor_by_index (signal, 0, nil, true) == 0)
	local pedal
	if format == "LV2" then
		pedal = ARDOUR.LuaAPI.new_plugin (Session, "urn:brelloc:ossick-veltrane", ARDOUR.PluginType.LV2, "")
	else
		pedal = ARDOUR.LuaAPI.new_plugin (Session, "Ossick Veltrane", ARDOUR.PluginType.VST3, "")
	end
	assert (not pedal:isnil (), "Ardour found no " .. format .. " Ossick Veltrane")
	assert (track:add_processor_by_index (pedal, 1, nil, true) == 0)

	local none = PBD.GroupControlDisposition.NoGroup
	control (pedal, "mass"):set_value (0.75, none)
	control (pedal, "gravity"):set_value (0.25, none)
	control (pedal, "orbit"):set_value (0, none)
	control (pedal, "distance"):set_value (0.5, none)
	control (pedal, "mode"):set_value (0, none)
	control (pedal, "active"):set_value (1, none)

	-- Mix 0: the dry signal alone, scaled for the distance.
	local mix = control (pedal, "mix")
	mix:set_value (0, none)
	ARDOUR.LuaAPI.usleep (500000)
	export ("mix0", 1)

	-- Mix from 0 to 1 over the first 1.5 s, played back during the export.
	local list = mix:alist ()
	list:add (Temporal.timepos_t (0), 0, false, false)
	list:add (Temporal.timepos_t (rate * 3 / 2), 1, false, false)
	mix:set_automation_state (ARDOUR.AutoState.Play)
	ARDOUR.LuaAPI.usleep (500000)
	export ("automated", 2.5)

	Session:save_state ("", false, false, false, false, false)
else
	assert (load_session (folder, "pedal"), "cannot load the session")
	local track = Session:route_by_name ("Signal")
	assert (not track:isnil (), "the track is gone")
	local pedal = track:nth_plugin (1)
	assert (not pedal:isnil (), "the pedal is gone")
	for _, knob in ipairs ({ "mass", "gravity", "orbit", "distance", "mode", "active" }) do
		print (string.format ("value %s %.6f", knob, control (pedal, knob):get_value ()))
	end
	print ("mix automation " .. (control (pedal, "mix"):automation_state () == ARDOUR.AutoState.Play and "play" or "off"))
	ARDOUR.LuaAPI.usleep (500000)
	export ("reloaded", 2.5)

	-- The factory presets as Ardour lists them for the pedal, by name (the LV2's from its bundle,
	-- the VST3's .vstpreset files from ~/.vst3/presets); then one loaded as a user picks it.
	local plugin = pedal:to_insert ():plugin (0)
	for name in assert (os.getenv ("OSSICK_PRESETS")):gmatch ("[^\n]+") do
		local preset = plugin:preset_by_label (name)
		print ("preset " .. name .. " " .. ((preset and preset.valid) and "listed" or "missing"))
	end
	-- Far Canyon moves the listener to 0.95 of the Distance knob and Mix to 0.45: the dry sound
	-- falls to match. The Mix lane is off, so the preset's value holds.
	local mix = control (pedal, "mix")
	mix:set_automation_state (ARDOUR.AutoState.Off)
	-- Ardour hands the lane's last value to the plug-in at its next cycle: before the preset.
	ARDOUR.LuaAPI.usleep (300000)
	local chosen = plugin:preset_by_label ("Far Canyon")
	assert (chosen and chosen.valid, "Ardour does not list Far Canyon")
	print ("preset loading")
	assert (plugin:load_preset (chosen), "Ardour could not load the preset")
	print ("preset loaded")
	ARDOUR.LuaAPI.usleep (1000000)
	print (string.format ("preset value mix %.6f", mix:get_value ()))
	print (string.format ("preset value distance %.6f", control (pedal, "distance"):get_value ()))
	export ("preset", 1)
end

close_session ()
quit ()
