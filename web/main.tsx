import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { ConsoleApp } from './shell/ConsoleApp';
import { readTheme } from './shell/storedSettings';
import './shell/styles.css';
import { isProjectorPage, pinDevicePixelRatio } from './visuals/projectorPage';
import { ProjectorApp } from './visuals/ProjectorApp';

// The window's role is decided once, before anything renders.
const projector = isProjectorPage();
if (projector) pinDevicePixelRatio(window);
// The console wears its stored theme from React's first frame on, not one effect later.
else document.documentElement.setAttribute('data-theme', readTheme());

createRoot(document.getElementById('root')!).render(
  <StrictMode>{projector ? <ProjectorApp /> : <ConsoleApp />}</StrictMode>,
);
