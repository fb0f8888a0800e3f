-- SPDX-License-Identifier: AGPL-3.0-or-later
ardour {
	["type"] = "dsp",
	name = "Ossick Test Signal",
	category = "Utility",
	license = "MIT",
	author = "Brelloc Audio",
	description = [[The Ardour test's input: half a second of two sines while the transport rolls, silence otherwise.]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

-- A function of the transport position alone, so every export sees the same signal.
function dsp_run (ins, outs, n_samples)
	local rate = Session:nominal_sample_rate ()
	local start = Session:transport_sample ()
	local rolling = Session:transport_rolling ()
	local left = outs[1]:array ()
	local right = outs[2]:array ()
	for i = 1, n_samples do
		local t = (start + i - 1) / rate
		if rolling and t < 0.5 then
			left[i] = 0.5 * math.sin (2 * math.pi * 440 * t)
			right[i] = 0.25 * math.sin (2 * math.pi * 660 * t)
		else
			left[i] = 0
			right[i] = 0
		end
	end
end
