// Shaders of the loader tests: one of each kind the renderer tells apart.
textures/vtest/sky
{
	qer_editorimage textures/vtest/sky_editor.tga
	surfaceparm sky
	surfaceparm noimpact
	skyparms env/vtest/sky - -
}

textures/vtest/clip
{
	qer_editorimage textures/common/clip.tga
	surfaceparm nodraw
	surfaceparm nonsolid
}

/* A glass that adds light: blended in its first stage. */
textures/vtest/glass
{
	surfaceparm trans
	cull none
	{
		map textures/vtest/glass_env.tga
		blendFunc GL_ONE GL_ONE
		tcGen environment
	}
}

textures/vtest/Water.tga
{
	{
		map "textures/vtest/water.jpg"
		blendfunc blend
	}
	{
		map $lightmap
		blendfunc filter
	}
}

textures/vtest/wall
{
	qer_editorimage textures/vtest/wall_editor.tga
	{
		map $lightmap
		rgbGen identity
	}
	{
		map textures/vtest/wall.tga
		blendFunc GL_DST_COLOR GL_ZERO
	}
}

textures/vtest/grate
{
	{
		clampmap textures/vtest/grate.tga
		blendFunc GL_ONE GL_ZERO
		alphaFunc GE128
	}
}

textures/vtest/anim
{
	{
		animMap 8 textures/vtest/anim1.tga textures/vtest/anim2.tga
	}
}

textures/vtest/broken
{
	{
		map textures/vtest/broken.tga
		{
			map textures/vtest/deeper.tga
		}
	}
}

textures/vtest/after_broken
{
	{
		map textures/vtest/after.tga
	}
}
}

textures/vtest/truncated
{
	{
		map textures/vtest/truncated.tga
